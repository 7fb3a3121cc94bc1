// The sound device while the phone has no real one: a device of the stack's
// audio-device framework that clocks the conference bridge in real time,
// plays into nothing and records silence. It keeps a few figures about what
// was played, so that tests can tell a tone reached the speaker.
#pragma once

#include <pjmedia-audiodev/audiodev.h>

#include <cstdint>

namespace pv::null_audio {

// Adds the device's factory to the running stack (after pjsua_init).
pj_status_t registerFactory();

struct Stats {
    std::uint64_t framesPlayed = 0;
    std::uint64_t loudFrames = 0;  // frames with a sample beyond +-1000
    bool running = false;
};
Stats stats();
void resetStats();

}  // namespace pv::null_audio
