// What the program takes from its environment at start: where its calls'
// sound comes from and goes to.
#include "ui/services/desktop_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/audio_unit.h"
#include "core/run_loop.h"
#include "support/temp_home.h"

namespace pv {
namespace {

TEST(DesktopPlatform, TakesTheSoundBackEndFromTheEnvironment) {
    test::TempHome home;
    const char* argv[] = {"parlavox"};
    ::setenv("PARLAVOX_AUDIO", "file:in.wav:out.wav", 1);
    {
        const DesktopPlatform platform(1, argv, RunLoop::main());
        EXPECT_TRUE(audio::usingFileBackend());
    }
    ::unsetenv("PARLAVOX_AUDIO");
    {
        const DesktopPlatform platform(1, argv, RunLoop::main());
        EXPECT_FALSE(audio::usingFileBackend());  // the sound card
    }
}

}  // namespace
}  // namespace pv
