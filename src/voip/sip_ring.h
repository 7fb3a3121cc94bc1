// The incoming ring (a system sound repeated every 2 s by a timer on the main
// run loop) and the ring-back tone (440 + 480 Hz, 2 s on, 4 s off, looping in
// the conference bridge). Their state lives in app_config_t; nested starts
// are counted. Ring state belongs to the main thread: the functions below are
// called there, and the stack's worker asks through sip_ring_post.
#pragma once

#include <functional>

#include "voip/app_config.h"

namespace pv {
class Timer;
}

// After pjsua_init: the ring-back port in the bridge and the ring sound.
void sip_ring_init(app_config_t* config);
void sip_ring_deinit(app_config_t* config);
void sip_ring_start(app_config_t* config);
void sip_ringback_start(app_config_t* config);
// Stops whichever of the two runs.
void sip_ring_stop(app_config_t* config);
// From any thread (the stack's callbacks): runs the ring action on the main
// loop with the state record of the stack running when it was asked. An ask
// that reaches the main loop after that stack ended (or another started) is
// dropped, so nothing rings for a stack that is gone.
void sip_ring_post(std::function<void(app_config_t*)> action);

// The ring timer's action: plays the ring sound once.
void sip_ring_callback(pv::Timer* timer, app_config_t* config);

// The bundle resource the ring is made from: 8 kHz 16-bit linear PCM in a CAF file.
inline constexpr char kRingResource[] = "phone2";
inline constexpr char kRingResourceType[] = "caf";
