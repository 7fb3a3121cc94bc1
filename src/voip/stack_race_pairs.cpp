// ThreadSanitizer builds (PV_SANITIZE=thread, the SIP stack instrumented too):
// the races the SIP stack has with itself are left out of the reports, and
// only those. A race is left out when it is one of the pairs below: each
// side's access is made by the named stack function or by stack code it
// calls, with no frame of ours in between. A race whose other side is ours
// is reported whatever stack function it meets. The stack's frames are told
// by the folder its sources are built in (PV_STACK_SOURCE_FOLDER, from
// cmake/Pjproject.cmake), never by a name that code of ours could share.
//
// Every pair was checked against our code: each is a field the stack reads
// or writes without the lock its other side holds, or a plain flag it stops
// its threads with (grouped as in the list). Where our code calls the
// stack function named (pj_thread_join, pjsua_call_hangup, the bridge's
// connect and level calls, the stream's DTMF, the transport detach that
// clears a socket's key), the racing access is still the stack's own, on
// the stack's own state, with the lock its API takes.
//
// The lock-order cycle PJSUA lock / dialog lock closes only through
// create_dialog and pjsua_call_make_call, which take the lock of a dialog
// no other thread can reach yet (the call's state callback, asking for the
// call's information under pjsua's lock, runs inside the same call): no
// deadlock is possible along it. Such a cycle is left out only when every
// lock in it is taken by the stack on its own account and one of them by
// the stack's own create_dialog or pjsua_call_make_call; a cycle through a
// lock our code takes (in our dialling wrapper or a callback, directly or
// through the stack's lock calls) is reported.
//
// Qt's libraries are not instrumented: the hand-overs of their thread pool
// are invisible, so what they call is left out.
#if defined(__SANITIZE_THREAD__)

#include <cstdint>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount, int* mopCount,
                           int* locCount, int* mutexCount, int* threadCount, int* uniqueTidCount, void** sleepTrace,
                           std::uintptr_t traceSize);
int __tsan_get_report_mop(void* report, std::uintptr_t index, int* tid, void** addr, int* size, int* write,
                          int* atomic, void** trace, std::uintptr_t traceSize);
int __tsan_get_report_stack(void* report, std::uintptr_t index, void** trace, std::uintptr_t traceSize);
void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, std::uintptr_t outSize);
}

// Referenced from the stack's start-up so that every program starting the
// stack links this file.
extern "C" const char pvStackRacePairs = 0;

namespace {

struct Pair {
    const char* one;
    const char* other;
};

constexpr Pair kStackOwnRaces[] = {
    // Threads stopped through plain flags, and their records.
    {"pj_thread_join", "thread_main"},
    {"pjmedia_endpt_stop_threads", "worker_proc"},
    {"pjmedia_clock_stop", "clock_thread"},
    {"pj_log", "pj_log"},
    // The log's decoration flags, set around the call dump at a call's end.
    {"pj_log_set_decor", "pj_log"},
    // The sound port and its clock.
    {"play_cb", "rec_cb"},
    {"pjmedia_snd_port_connect", "clock_callback"},
    {"pjmedia_snd_port_connect", "rec_cb"},
    {"pjmedia_snd_port_connect", "play_cb"},
    // The conference bridge's ports, connections and levels.
    {"pjmedia_conf_add_port", "get_frame"},
    {"pjmedia_conf_connect_port", "get_frame"},
    {"pjmedia_conf_remove_port", "get_frame"},
    {"pjmedia_conf_disconnect_port", "get_frame"},
    {"pjmedia_conf_adjust_rx_level", "get_frame"},
    {"op_disconnect_ports", "pjmedia_conf_get_connect_count"},
    {"op_disconnect_ports", "pjmedia_conf_get_port_info"},
    {"op_connect_ports", "pjmedia_conf_get_connect_count"},
    {"conf_port_on_destroy", "op_disconnect_ports"},
    // A stream's RTCP counters, jitter buffer statistics and end.
    {"pjmedia_rtcp_build_rtcp", "pjmedia_rtcp_tx_rtp"},
    {"pjmedia_rtcp_build_rtcp", "put_frame_imp"},
    {"pjmedia_rtcp_build_rtcp", "pjmedia_rtcp_rx_rtp2"},
    {"pjmedia_rtcp_build_rtcp", "pjmedia_rtp_seq_update"},
    {"pjmedia_stream_dial_dtmf2", "put_frame_imp"},
    {"pjmedia_jbuf_get_state", "pjmedia_jbuf_put_frame3"},
    {"pjmedia_jbuf_get_state", "pjmedia_jbuf_get_frame3"},
    {"pjmedia_stream_destroy", "pjmedia_port_put_frame"},
    // Media transports against the media ioqueue's poll.
    {"pj_ioqueue_recvfrom", "key_has_pending_read"},
    {"pj_ioqueue_clear_key", "key_has_pending_read"},
    {"pj_ioqueue_clear_key", "key_has_pending_write"},
    {"pj_ioqueue_clear_key", "key_has_pending_connect"},
    {"pj_ioqueue_clear_key", "key_has_pending_accept"},
    {"on_rx_rtp", "transport_media_start"},
    {"on_rx_rtcp", "tp_attach"},
    {"on_rx_rtcp", "transport_media_start"},
    {"transport_simulate_lost", "transport_send_rtp"},
    // ICE set-up: its deferred completion reads the call media's callback
    // without the lock the media set-up writes it under.
    {"pjsua_call_media_init", "ice_init_complete_cb"},
    // Transactions, and pjsua's lock owner and call table.
    {"mod_tsx_layer_on_rx_response", "tsx_set_state"},
    {"tsx_timer_callback", "tsx_set_state"},
    {"mod_tsx_layer_on_rx_request", "tsx_set_state"},
    {"reinv_timer_cb", "pjsua_call_hangup"},
    {"PJSUA_LOCK_IS_LOCKED", "PJSUA_UNLOCK"},
    {"PJSUA_LOCK_IS_LOCKED", "PJSUA_LOCK"},
    {"PJSUA_LOCK_IS_LOCKED", "PJSUA_TRY_LOCK"},
    {"pjsua_check_snd_dev_idle", "reset_call"},
    // A transaction of a call already disconnected looks at the call's slot
    // (under the dialog's lock) while a new call takes the slot (under pjsua's).
    {"reset_call", "pjsua_call_on_tsx_state_changed"},
    {"pjsua_check_snd_dev_idle", "inv_set_state"},
    {"pjsua_check_snd_dev_idle", "close_snd_dev"},
    {"pjsua_check_snd_dev_idle", "close_snd_timer_cb"},
};

// The stack's functions that take a dialog's lock while no other thread can
// reach the dialog.
constexpr const char* kNewDialogLockers[] = {"create_dialog", "pjsua_call_make_call"};

#ifndef PV_STACK_SOURCE_FOLDER
#error "PV_STACK_SOURCE_FOLDER names the folder the stack is built in (cmake/Pjproject.cmake)"
#endif

constexpr int kFramesLooked = 12;
// Locks are looked at deeper: the dialog's lock is taken a few calls below
// the function that makes the dialog.
constexpr int kLockFramesLooked = 24;
constexpr int kFrameText = 1024;

// The report path runs with our instrumentation unwelcome: nothing here is
// instrumented, and nothing calls into libc.
#define PV_UNCHECKED __attribute__((no_sanitize_thread))

// Whether text, up to its first `stop`, holds part.
PV_UNCHECKED bool contains(const char* text, const char* part, char stop = '\0') {
    for (; *text && *text != stop; ++text) {
        const char* a = text;
        const char* b = part;
        while (*a && *b && *a == *b) ++a, ++b;
        if (!*b) return true;
    }
    return !*part;
}

PV_UNCHECKED bool sameName(const char* a, const char* end, const char* name) {
    while (a < end && *name && *a == *name) ++a, ++name;
    return a == end && !*name;
}

// One symbolized frame: "file|function", where a C++ function's name stops
// at its parameter list.
PV_UNCHECKED bool isFunction(const char* frame, const char* name) {
    const char* function = frame;
    while (*function && *function != '|') ++function;
    if (!*function) return false;
    ++function;
    const char* end = function;
    while (*end && *end != '(') ++end;
    return sameName(function, end, name);
}

PV_UNCHECKED bool isRuntime(const char* frame) { return contains(frame, "/libsanitizer/", '|'); }

// The stack's files lie in the folder it is built in; the runtime's
// interceptors (memcpy, pthread_mutex_lock...) stand between it and its
// accesses and locks.
PV_UNCHECKED bool isStackOrRuntime(const char* frame) {
    return contains(frame, PV_STACK_SOURCE_FOLDER, '|') || isRuntime(frame);
}

// The frames at one address, inlined ones included, as "file|function"
// texts one after another; an empty text ends them.
PV_UNCHECKED void symbolize(void* pc, char (&text)[kFrameText]) {
    text[0] = '\0';
    text[kFrameText - 2] = text[kFrameText - 1] = '\0';
    __sanitizer_symbolize_pc(pc, "%s|%f", text, kFrameText - 2);
}

PV_UNCHECKED bool moreFrames(const char (&text)[kFrameText], const char* frame) {
    return *frame && frame < text + kFrameText - 2;
}

PV_UNCHECKED const char* nextFrame(const char* frame) {
    while (*frame) ++frame;
    return frame + 1;
}

// Whether the trace, from its innermost frame, is `name` or stack code under
// it: its frames, inlined ones included, are the stack's up to `name`.
PV_UNCHECKED bool tracedBy(void* const* trace, int frames, const char* name) {
    void* previous = nullptr;
    for (int i = 0; i < frames && trace[i]; ++i) {
        // Inlined frames repeat their address; one symbolization gives them all.
        if (trace[i] == previous) continue;
        previous = trace[i];
        char text[kFrameText];
        symbolize(trace[i], text);
        for (const char* frame = text; moreFrames(text, frame); frame = nextFrame(frame)) {
            if (isFunction(frame, name)) return isStackOrRuntime(frame);
            if (!isStackOrRuntime(frame)) return false;
        }
    }
    return false;
}

// Whether the access was made by `name` or by stack code under it.
PV_UNCHECKED bool accessBy(void* report, int mop, const char* name) {
    void* trace[kFramesLooked] = {};
    int tid = 0, size = 0, write = 0, atomic = 0;
    void* addr = nullptr;
    if (!__tsan_get_report_mop(report, static_cast<std::uintptr_t>(mop), &tid, &addr, &size, &write, &atomic, trace,
                               kFramesLooked))
        return false;
    return tracedBy(trace, kFramesLooked, name);
}

// The stack's calls that lock what their caller names: a lock taken through
// one of them by code of ours is ours to order.
constexpr const char* kLockCalls[] = {
    "pj_mutex_lock",        "pj_mutex_trylock",      "pj_lock_acquire",     "pj_lock_tryacquire",
    "pj_grp_lock_acquire",  "pj_grp_lock_tryacquire", "pj_rwmutex_lock_read", "pj_rwmutex_lock_write",
    "pj_sem_wait",          "pj_sem_trywait",        "pjsip_dlg_inc_lock",  "pjsip_dlg_try_inc_lock",
    "pj_enter_critical_section",
};

PV_UNCHECKED bool isLockCall(const char* frame) {
    for (const char* call : kLockCalls)
        if (isFunction(frame, call)) return true;
    return false;
}

// Whether the lock taken where the trace shows was taken by the stack on its
// own account: stack code took it, and not because code of ours called one
// of the stack's lock calls.
PV_UNCHECKED bool lockTakenByStack(void* const* trace, int frames) {
    bool stackSeen = false, lastWasLockCall = false;
    void* previous = nullptr;
    for (int i = 0; i < frames && trace[i]; ++i) {
        if (trace[i] == previous) continue;
        previous = trace[i];
        char text[kFrameText];
        symbolize(trace[i], text);
        for (const char* frame = text; moreFrames(text, frame); frame = nextFrame(frame)) {
            if (!isRuntime(frame)) {
                if (!contains(frame, PV_STACK_SOURCE_FOLDER, '|')) return stackSeen && !lastWasLockCall;
                stackSeen = true;
                lastWasLockCall = isLockCall(frame);
            }
        }
    }
    // Stack code as far out as looked: the outermost frame seen tells.
    return stackSeen && !lastWasLockCall;
}

// A lock-order cycle the stack closes by itself through a dialog it has just
// made and locked: every lock of the cycle is taken by the stack on its own
// account (so no mutex of ours, nor a lock our code takes, is in it), and one
// of them is taken by create_dialog or pjsua_call_make_call.
PV_UNCHECKED bool isStackOwnLockCycle(void* report, int stacks) {
    if (stacks < 2) return false;
    bool newDialog = false;
    for (int s = 0; s < stacks; ++s) {
        void* trace[kLockFramesLooked] = {};
        if (!__tsan_get_report_stack(report, static_cast<std::uintptr_t>(s), trace, kLockFramesLooked) ||
            !lockTakenByStack(trace, kLockFramesLooked))
            return false;
        for (const char* locker : kNewDialogLockers)
            newDialog = newDialog || tracedBy(trace, kLockFramesLooked, locker);
    }
    return newDialog;
}

PV_UNCHECKED bool isStackOwnReport(void* report) {
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep = nullptr;
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads, &tids,
                                &sleep, 1))
        return false;
    if (!description) return false;
    if (contains(description, "lock-order-inversion")) return isStackOwnLockCycle(report, stacks);
    if (!contains(description, "data-race") || mops != 2) return false;
    for (const Pair& pair : kStackOwnRaces) {
        if ((accessBy(report, 0, pair.one) && accessBy(report, 1, pair.other)) ||
            (accessBy(report, 0, pair.other) && accessBy(report, 1, pair.one)))
            return true;
    }
    return false;
}

}  // namespace

namespace __tsan {
struct ReportDesc;
// The runtime's hook for each report about to be printed: true drops it.
PV_UNCHECKED bool OnReport(const ReportDesc* report, bool suppressed) {
    return suppressed || isStackOwnReport(const_cast<ReportDesc*>(report));
}
}  // namespace __tsan

// A race is told apart only with both its stacks: the longest history keeps
// the earlier access's stack of a busy media thread.
extern "C" const char* __tsan_default_options() { return "history_size=7"; }

// Replaces the window's list for Qt (qt_race_rules.cpp) and so repeats it.
// The stack's lock cycles are told apart above, not here: a suppression
// matches any frame by a part of its name, ours included.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n";
}

#endif
