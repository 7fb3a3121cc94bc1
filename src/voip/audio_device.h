// The stack's one sound device: an audio-device factory over the platform's
// audio session and audio unit (platform/audio: ALSA or WAV files). Its
// capture callbacks run on a thread registered with the stack as "ca_rec",
// its playback callbacks on one registered as "coreaudio"; together they
// clock the sound port, the conference bridge and the call's stream. It
// runs the echo control itself when echo cancellation is on, rebuilds its
// unit on route changes and stops it during interruptions. When the sound
// hardware cannot be opened it logs why and keeps time with silence, so the
// call goes on without sound.
#pragma once

#include <pjmedia-audiodev/audiodev_imp.h>

#include <cstdint>

// The factory function for pjmedia_aud_register_factory.
pjmedia_aud_dev_factory* pjmedia_coreaudio_factory(pj_pool_factory* pf);

namespace pv::audio_device {

// Adds the factory to the running stack (after every pjsua_init).
pj_status_t registerFactory();
// The echo options of the media configuration (low four bits: algorithm).
void setEchoOptions(unsigned options);

struct Stats {
    std::uint64_t framesPlayed = 0;
    std::uint64_t loudFrames = 0;  // played frames with a sample beyond +-1000
    std::uint64_t framesCaptured = 0;
    std::uint64_t unitsCreated = 0;
    bool running = false;          // a stream is started and its unit runs
    bool silentFallback = false;   // the hardware could not be opened
};
Stats stats();
void resetStats();

}  // namespace pv::audio_device
