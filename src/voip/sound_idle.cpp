#include "voip/sound_idle.h"

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <mutex>

#include "voip/call_snapshots.h"
#include "voip/sip_threads.h"

namespace {

constexpr const char* kThisFile = "sound_idle";
// The bridge applies a call's disconnection at its next tick (a frame); a
// device whose clock stalls (an interruption) is looked at less often.
constexpr long kFirstLookMs = 20;
constexpr long kLongestWaitMs = 1000;

// The watch's timer on the SIP endpoint, scheduled from any thread.
std::mutex gMutex;
pj_timer_entry gTimer;
bool gActive = false;
long gWaitMs = kFirstLookMs;

void schedule(long ms) {
    pjsip_endpoint* endpoint = pjsua_get_pjsip_endpt();
    if (!endpoint) return;
    pjsip_endpt_cancel_timer(endpoint, &gTimer);
    pj_time_val delay = {0, ms};
    pj_time_val_normalize(&delay);
    if (pjsip_endpt_schedule_timer(endpoint, &gTimer, &delay) != PJ_SUCCESS)
        PJ_LOG(2, (kThisFile, "Unable to watch the sound device; it closes when the stack next finds it idle"));
}

// A call not yet reported disconnected. From the reports' copy: the
// stack's own records change under the call's lock as it ends, which its
// call queries do not take.
bool callInProgress() { return pv::call_snapshots::count() > 0; }

// Nothing in the bridge plays to the device or listens to it any more.
bool bridgeLetGo() {
    pjmedia_conf_port_info device;
    if (!pjsua_var.mconf || pjmedia_conf_get_port_info(pjsua_var.mconf, 0, &device) != PJ_SUCCESS) return true;
    return device.listener_cnt == 0 && device.transmitter_cnt == 0;
}

// Closes the device once the bridge has let go of it, leaving it to open
// again with the next call's audio, as the stack's own idle close does.
// Whether it is still open.
bool stillOpenAfterClosing() {
    // One step for a call connecting meanwhile: it finds the device closed
    // and opens it, never the device away.
    PJSUA_LOCK();
    const bool open = pjsua_snd_is_active();
    if (open && bridgeLetGo()) {
        pjsua_snd_dev_param device;
        pjsua_snd_dev_param_default(&device);
        pjsua_get_snd_dev2(&device);
        PJ_LOG(4, (kThisFile, "No call left: closing the sound device"));
        pjsua_set_no_snd_dev();
        device.mode |= PJSUA_SND_DEV_NO_IMMEDIATE_OPEN;
        pjsua_set_snd_dev2(&device);
    }
    const bool stillOpen = pjsua_snd_is_active();
    PJSUA_UNLOCK();
    return stillOpen;
}

void look(pj_timer_heap_t*, pj_timer_entry*) {
    // A call that began meanwhile owns the device; its end asks again.
    if (callInProgress() || !stillOpenAfterClosing()) return;
    std::lock_guard lock(gMutex);
    if (!gActive || pj_timer_entry_running(&gTimer)) return;
    gWaitMs = std::min(gWaitMs * 2, kLongestWaitMs);
    schedule(gWaitMs);
}

}  // namespace

namespace pv::sound_idle {

void start() {
    std::lock_guard lock(gMutex);
    pj_timer_entry_init(&gTimer, 0, nullptr, &look);
    gActive = true;
}

void stop() {
    std::lock_guard lock(gMutex);
    if (!gActive) return;
    gActive = false;
    if (pjsip_endpoint* endpoint = pjsua_get_pjsip_endpt()) pjsip_endpt_cancel_timer(endpoint, &gTimer);
}

void callEnded() {
    {
        std::lock_guard lock(gMutex);
        if (!gActive) return;
        gWaitMs = kFirstLookMs;
        schedule(gWaitMs);
    }
    // A worker waiting for nothing in particular notices the timer at once.
    sip_threads::wakeWorker();
}

}  // namespace pv::sound_idle
