#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/audio_unit.h"

namespace pv::audio {
namespace {

// PARLAVOX_AUDIO names the sound: an ALSA device (its name may hold colons
// of its own), WAV files, or ALSA's default device.
TEST(AudioBackend, IsChosenByTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        const char* chosen;
        bool files;
    };
    const Case cases[] = {
        {nullptr, "ALSA device \"default\"", false},
        {"", "ALSA device \"default\"", false},
        {"alsa", "ALSA device \"default\"", false},
        {"alsa:", "ALSA device \"default\"", false},
        {"alsa:null", "ALSA device \"null\"", false},
        {"alsa:plughw:CARD=USB,DEV=0", "ALSA device \"plughw:CARD=USB,DEV=0\"", false},
        {"file:in.wav:out.wav", "WAV files, in \"in.wav\", out \"out.wav\"", true},
        {"file::out.wav", "WAV files, in \"\", out \"out.wav\"", true},
        {"file-fast:in.wav", "WAV files as fast as possible, in \"in.wav\", out \"\"", true},
        {"pulse", "ALSA device \"default\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("PARLAVOX_AUDIO", c.value, 1);
        else
            ::unsetenv("PARLAVOX_AUDIO");
        EXPECT_EQ(useBackendFromEnvironment(), c.chosen);
        EXPECT_EQ(usingFileBackend(), c.files);
    }
    ::unsetenv("PARLAVOX_AUDIO");
    useAlsaBackend();
}

// The device named is the one opened: ALSA's null device takes a unit, a
// name ALSA does not know is refused with ALSA's reason.
TEST(AudioBackend, OpensTheNamedAlsaDevice) {
    UnitParams params;
    std::string error;
    useAlsaBackend("null");
    auto unit = createUnit(params, &error);
    ASSERT_TRUE(unit) << error;
    EXPECT_NEAR(unit->ioBufferDuration(), 0.020, 0.005);
    useAlsaBackend("pv_no_such_card");
    EXPECT_FALSE(createUnit(params, &error));
    EXPECT_NE(error.find("cannot open \"pv_no_such_card\""), std::string::npos) << error;
    useAlsaBackend();
}

}  // namespace
}  // namespace pv::audio
