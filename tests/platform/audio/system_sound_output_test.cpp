// System sounds reach the sound output: the whole sound is played, its
// unit closed afterwards; unreadable sounds are skipped.
#include "platform/audio/system_sound_output.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/system_sound.h"

namespace pv::audio {
namespace {

using namespace std::chrono_literals;

TEST(SystemSoundOutput, APlayedSoundGoesToTheOutputWhole) {
    useFileBackend({"", "", false, 160});
    RunLoop& loop = RunLoop::main();
    loop.useVirtualClock(false);
    SystemSoundOutput output(loop);
    output.install();
    const std::string ring = std::string(std::getenv("PV_SOURCE_DIR")) + "/resources/phone2.caf";
    SystemSoundID id = 0;
    ASSERT_EQ(AudioServicesCreateSystemSoundID(ring, &id), 0);
    AudioServicesPlaySystemSound(id);
    ASSERT_TRUE(loop.runUntil([&] { return output.playing() == 1; }, 10s));
    ASSERT_TRUE(loop.runUntil([&] { return output.playing() == 0; }, 30s));
    EXPECT_GE(filePlayedFrames(), (22468u - 68u) / 2u);

    // Not a sound file: logged and skipped, nothing opened.
    output.play(std::string(std::getenv("PV_SOURCE_DIR")) + "/README.md");
    EXPECT_EQ(output.playing(), 0u);
    AudioServicesDisposeSystemSoundID(id);
    useAlsaBackend();
}

}  // namespace
}  // namespace pv::audio
