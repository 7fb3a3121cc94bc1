// Each side of a report is read from its access outwards: the stack's frames
// up to the first frame that is not the stack's. The outermost of those is
// the stack function that side entered by: one our code called, or none when
// the thread is one the stack started itself.
//
// A race is left out only when it is one of the pairs below (each side's
// access made by the named stack function or by stack code under it) and
// each side entered the stack by a call the stack makes safe from any
// thread (its loops, the user agent's calls that take its locks, the sound
// port's callbacks as a sound device makes them). A side that entered by a
// call whose locking is its caller's duty (the jitter buffer, a media port,
// or any call not listed) is ours to order, and the race is reported. A side
// whose stack the runtime no longer holds (its history of that thread had
// moved on; the report says it failed to restore the stack) leaves the
// race reported, unless the pair says that only its one side writes what
// the other reads itself, and the report shows that read.
//
// A lock-order cycle is left out only when it is the one the stack closes by
// itself as it makes a dialog: the user agent's global lock (the one
// PJSUA_LOCK takes, made by pjsua_create) and the locks of the dialog being
// made and of its first transaction, each taken while the lock before it in
// the cycle is held, and the global lock taken again under them. The
// dialog's lock and an incoming dialog's first transaction's are taken by
// create_dialog or create_uas_dialog; an outgoing call's first transaction
// is made by tsx_create and chained behind the dialog's lock by
// pjsip_dlg_send_request as on_make_call_med_tp_complete sends the call's
// first INVITE, the dialog's lock held throughout. No other thread can
// reach a dialog being made, so that order closes nothing. Every lock of
// it, held or taken, must be taken by the stack on its own account: a lock
// our code took (directly or through a stack call that returns holding it)
// makes the cycle ours, and so does a mutex our code made, or any other
// lock.
//
// That rule has a limit. The runtime keeps one stack per pair of locks, the
// first that took them in that order, and for every dialog that is the
// stack, taking its global lock and then the dialog's as it makes it. A
// thread of ours that later takes the same pair in the same order (the
// global lock held, a dialog's or a call's taken) shows in the report only
// by the stack's stack, and is left out with it. Our code holds the global
// lock in releasePublication and sip_disconnect (sip_calls.cpp) and
// stillOpenAfterClosing (sound_idle.cpp), and none of them takes a dialog's
// or a call's lock under it; keep it so.
#include "voip/stack_race_rules.h"

#if !defined(PV_STACK_SOURCE_FOLDER) || !defined(PV_STACK_INCLUDE_FOLDER)
#error "PV_STACK_SOURCE_FOLDER and PV_STACK_INCLUDE_FOLDER name where the stack is built and installed (cmake/Pjproject.cmake)"
#endif

namespace pv::stack_races {
namespace {

struct Pair {
    const char* one;
    const char* other;
    // What `other` reads itself only `one` writes, in a record that is the
    // stack's alone and that our code changes only through the user agent:
    // `other` reading against a write whose stack the runtime no longer
    // holds is this pair too.
    bool soleWriter = false;
};

// Each pair: two accesses of the stack's own, and why it is the stack that
// orders them (or leaves them unordered on purpose).
constexpr Pair kStackOwnRaces[] = {
    // The stack stops its threads with plain flags and reads their records
    // after the join; the join orders both.
    {"pj_thread_join", "thread_main"},
    {"pjmedia_endpt_stop_threads", "worker_proc"},
    {"pjmedia_clock_stop", "clock_thread"},
    // The log's level and decoration are plain globals the stack reads on
    // every line and sets without a lock, by design.
    {"pj_log", "pj_log"},
    {"pj_log_set_decor", "pj_log"},
    // The sound port's two callbacks mark themselves busy in one field; a
    // sound device calls them from its two threads, as the stack's own
    // devices do. Connecting a port swaps the port its clock reads, and the
    // clock picks the new one up on its next tick. The sound port's record
    // is private to the stack; our code opens, connects and closes the
    // device only through the user agent. A clock starved of its tick
    // after a dial can find the dial's stack gone from the runtime's
    // history.
    {"play_cb", "rec_cb"},
    {"pjmedia_snd_port_connect", "clock_callback", true},
    {"pjmedia_snd_port_connect", "rec_cb", true},
    {"pjmedia_snd_port_connect", "play_cb", true},
    // The conference bridge queues changes to its ports, connections and
    // levels under its lock and applies them on its clock; the clock reads
    // them without it, and its callers' counts are read the same way.
    {"pjmedia_conf_add_port", "get_frame"},
    {"pjmedia_conf_connect_port", "get_frame"},
    {"pjmedia_conf_remove_port", "get_frame"},
    {"pjmedia_conf_disconnect_port", "get_frame"},
    {"pjmedia_conf_adjust_rx_level", "get_frame"},
    {"op_disconnect_ports", "pjmedia_conf_get_connect_count"},
    {"op_disconnect_ports", "pjmedia_conf_get_port_info"},
    {"op_connect_ports", "pjmedia_conf_get_connect_count"},
    {"conf_port_on_destroy", "op_disconnect_ports"},
    // The ioqueue peeks at a key's pending operations without its lock and
    // looks again under it; a media transport starts, attaches and stops
    // while the media thread receives, and the transport takes its key's
    // lock for what it changes.
    {"pj_ioqueue_recvfrom", "key_has_pending_read"},
    {"pj_ioqueue_clear_key", "key_has_pending_read"},
    {"pj_ioqueue_clear_key", "key_has_pending_write"},
    {"pj_ioqueue_clear_key", "key_has_pending_connect"},
    {"pj_ioqueue_clear_key", "key_has_pending_accept"},
    {"on_rx_rtp", "transport_media_start"},
    {"on_rx_rtcp", "tp_attach"},
    {"on_rx_rtcp", "transport_media_start"},
    // ICE set-up: its deferred completion reads the call media's callback
    // without the lock the media set-up writes it under, and the set-up is
    // over before the completion is scheduled. It reads the call's media
    // record unlocked too (locking the call there can deadlock, the stack
    // says), so a call ended meanwhile is cleared under it; it then finds
    // no call and does nothing.
    {"pjsua_call_media_init", "ice_init_complete_cb"},
    {"reset_call", "ice_init_complete_cb"},
    // A transaction's state is read unlocked by the transaction layer's
    // lookups and timers, which lock the transaction before acting on it.
    {"mod_tsx_layer_on_rx_response", "tsx_set_state"},
    {"tsx_timer_callback", "tsx_set_state"},
    {"mod_tsx_layer_on_rx_request", "tsx_set_state"},
    // The re-INVITE timer reads the call it ends without the dialog's lock,
    // and hangs it up through the user agent's locked call.
    {"reinv_timer_cb", "pjsua_call_hangup"},
    // pjsua's lock records its owner in a plain field its checks read.
    {"PJSUA_LOCK_IS_LOCKED", "PJSUA_UNLOCK"},
    {"PJSUA_LOCK_IS_LOCKED", "PJSUA_LOCK"},
    {"PJSUA_LOCK_IS_LOCKED", "PJSUA_TRY_LOCK"},
    // The sound device's idle check reads the call table and the device's
    // state without the locks they change under, and closes the device
    // only under pjsua's lock.
    {"pjsua_check_snd_dev_idle", "reset_call"},
    {"pjsua_check_snd_dev_idle", "inv_set_state"},
    {"pjsua_check_snd_dev_idle", "close_snd_dev"},
    {"pjsua_check_snd_dev_idle", "close_snd_timer_cb"},
    // A transaction of a call already disconnected looks at the call's slot
    // (under the dialog's lock) while a new call takes the slot (under pjsua's).
    {"reset_call", "pjsua_call_on_tsx_state_changed"},
};

// The stack's calls our code makes that the stack makes safe from any
// thread: each takes the stack's own locks for what it touches, or runs the
// loop the stack's own threads run, or (the sound port's callbacks) is
// called as the stack's own sound devices call it.
constexpr const char* kThreadSafeEntries[] = {
    // The loops of the SIP worker and of the media thread, as the stack's.
    "pjsua_handle_events", "pj_ioqueue_poll",
    // A datagram handed up from the ioqueue's callback, as the stack's own
    // UDP transport hands it.
    "pjsip_tpmgr_receive_packet",
    // Threads the stack made, stopped by its flag and joined, as the stack
    // stops them itself.
    "pj_thread_join", "pjmedia_endpt_stop_threads", "pjmedia_endpt_destroy", "pjmedia_endpt_destroy2",
    // The log, which the stack writes from all its threads.
    "pj_log_1", "pj_log_2", "pj_log_3", "pj_log_4", "pj_log_5",
    // The stack's UDP media transport, which our loss-feedback transport
    // starts, stops, attaches and detaches when the stack asks it to; it
    // locks its socket's ioqueue key itself.
    "pjmedia_transport_attach2", "pjmedia_transport_detach", "pjmedia_transport_media_start",
    "pjmedia_transport_media_stop",
    // pjsua's lock, taken as the stack takes it (its owner field is read
    // without it by design, below).
    "PJSUA_LOCK", "PJSUA_UNLOCK",
    // The bridge's own call, which takes the bridge's lock.
    "pjmedia_conf_get_port_info",
    // The user agent's calls: each takes pjsua's lock or the call's dialog lock.
    "pjsua_call_make_call", "pjsua_call_answer", "pjsua_call_hangup", "pjsua_call_get_info",
    "pjsua_call_set_hold", "pjsua_call_reinvite", "pjsua_call_dial_dtmf", "pjsua_call_send_request",
    "pjsua_acc_add", "pjsua_acc_del", "pjsua_acc_set_registration", "pjsua_acc_get_info",
    "pjsua_conf_connect", "pjsua_conf_disconnect", "pjsua_conf_add_port", "pjsua_conf_remove_port",
    "pjsua_conf_adjust_rx_level", "pjsua_conf_get_port_info",
    "pjsua_set_no_snd_dev", "pjsua_set_snd_dev2", "pjsua_enum_calls",
    "pjsua_destroy2",
    // The sound port's callbacks, called by the sound device from its
    // capture and playback threads, one each.
    "rec_cb", "play_cb",
};

// The stack's calls that return holding a lock for their caller: a lock
// taken through one of them is the caller's to order.
constexpr const char* kLockCalls[] = {
    "pj_mutex_lock",         "pj_mutex_trylock",       "pj_lock_acquire",       "pj_lock_tryacquire",
    "pj_grp_lock_acquire",   "pj_grp_lock_tryacquire", "pj_rwmutex_lock_read",  "pj_rwmutex_lock_write",
    "pj_sem_wait",           "pj_sem_trywait",         "pjsip_dlg_inc_lock",    "pjsip_dlg_try_inc_lock",
    "pj_enter_critical_section", "pjsip_ua_find_dialog", "pj_ioqueue_lock_key", "pj_ioqueue_trylock_key",
    "pjsip_tsx_layer_find_tsx", "pjsip_tsx_layer_find_tsx2", "PJSUA_LOCK", "PJSUA_TRY_LOCK",
};

// The stack's calls that make a mutex for their caller: a mutex made through
// one of them is ours.
constexpr const char* kMutexMakers[] = {
    "pj_mutex_create",           "pj_mutex_create_simple",         "pj_mutex_create_recursive",
    "pj_lock_create_simple_mutex", "pj_lock_create_recursive_mutex", "pj_lock_create_semaphore",
    "pj_grp_lock_create",        "pj_grp_lock_create_w_handler",   "pj_sem_create",
    "pj_rwmutex_create",         "pj_atomic_create",               "pjmedia_port_init_grp_lock",
};

// The steps a lock is taken through, innermost first: past them is the
// function that takes it. pjsua's global lock is the one PJSUA_LOCK takes.
constexpr const char* kLockSteps[] = {
    "pj_mutex_lock",       "pj_mutex_trylock",       "pj_lock_acquire",         "pj_lock_tryacquire",
    "grp_lock_acquire",    "grp_lock_tryacquire",    "pj_grp_lock_acquire",     "pj_grp_lock_tryacquire",
    "grp_lock_add_handler", "pj_grp_lock_add_handler", "pj_grp_lock_chain_lock", "pjsip_dlg_inc_lock",
    "pjsip_dlg_try_inc_lock", "PJSUA_LOCK",           "PJSUA_TRY_LOCK",
};
constexpr const char* kGlobalLockSteps[] = {"PJSUA_LOCK", "PJSUA_TRY_LOCK"};

// The steps a mutex is made through, innermost first: past them is the
// function that makes it.
constexpr const char* kMakingSteps[] = {
    "init_mutex",           "pj_mutex_create",          "pj_mutex_create_simple", "pj_mutex_create_recursive",
    "create_mutex_lock",    "pj_lock_create_simple_mutex", "pj_lock_create_recursive_mutex",
    "pj_grp_lock_create",   "pj_grp_lock_create_w_handler",
};

// The functions that make a dialog, and the first transaction of an
// incoming one, and lock them before any other thread can reach them.
constexpr const char* kDialogMakers[] = {"create_dialog", "create_uas_dialog"};
// An outgoing call's first transaction: made by the transaction layer, and
// locked as the dialog's request chains it behind the dialog's lock while
// the call's first INVITE goes out, the dialog's lock and the global lock
// held by the call's making all along.
constexpr const char* kTransactionMaker = "tsx_create";
constexpr const char* kTransactionChaining = "pj_grp_lock_chain_lock";
constexpr const char* kDialogRequest = "pjsip_dlg_send_request";
constexpr const char* kFirstInviteSender = "on_make_call_med_tp_complete";
// The function that makes the user agent's global lock.
constexpr const char* kGlobalLockMaker = "pjsua_create";

// The function a thread the stack starts begins in.
constexpr const char* kStackThreadStart = "thread_main";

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

PV_UNCHECKED bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

template <int N>
PV_UNCHECKED bool isOneOf(const char* function, const char* const (&names)[N]) {
    for (const char* name : names)
        if (sameText(function, name)) return true;
    return false;
}

PV_UNCHECKED bool isRuntime(const char* frame) { return contains(frame, "/libsanitizer/", '|'); }
// The stack's own files, and the inline functions of its headers that code
// of ours compiles in.
PV_UNCHECKED bool isStack(const char* frame) {
    return contains(frame, PV_STACK_SOURCE_FOLDER, '|') || contains(frame, PV_STACK_INCLUDE_FOLDER, '|');
}

// A frame's function, from "file|function", up to a C++ function's
// parameter list.
PV_UNCHECKED void copyFunction(const char* frame, char (&out)[kNameText]) {
    while (*frame && *frame != '|') ++frame;
    if (*frame) ++frame;
    int i = 0;
    for (; *frame && *frame != '(' && i < kNameText - 1; ++frame) out[i++] = *frame;
    out[i] = '\0';
}

// Entered from outside the stack by one of these calls.
template <int N>
PV_UNCHECKED bool enteredBy(const StackRun& run, const char* const (&calls)[N]) {
    return run.count && !run.cut && !run.threadStart && isOneOf(run.entry(), calls);
}

// How many of a run's innermost functions are steps of a lock's taking or a
// mutex's making: the function past them is the one that took or made it.
template <int N>
PV_UNCHECKED int stepsIn(const StackRun& run, const char* const (&steps)[N]) {
    int i = 0;
    while (i < run.count && isOneOf(run.functions[i], steps)) ++i;
    return i;
}

// Whether one side's access was made by `name` or by stack code under it,
// on a path the stack makes safe from any thread.
PV_UNCHECKED bool stackOwnAccess(const StackRun& run, const char* name) {
    if (!run.count || run.cut || !run.has(name)) return false;
    return run.threadStart || isOneOf(run.entry(), kThreadSafeEntries);
}

// Whether the access a side shows was made by the code of `name` itself
// (its inlined helpers included), on a path the stack makes safe from any
// thread.
PV_UNCHECKED bool stackOwnAccessIn(const StackRun& run, const char* name) {
    return stackOwnAccess(run, name) && run.atAccess && sameText(run.functions[run.atAccess - 1], name);
}

PV_UNCHECKED bool isStackOwnRace(const RaceReport& report) {
    if (report.accesses() != 2) return false;
    StackRun sides[2];
    bool held[2];
    for (int side = 0; side < 2; ++side) held[side] = report.access(side, sides[side]);
    for (const Pair& pair : kStackOwnRaces) {
        for (int shown = 0; shown < 2; ++shown) {
            const int other = 1 - shown;
            if (held[shown] && held[other] && stackOwnAccess(sides[shown], pair.one) &&
                stackOwnAccess(sides[other], pair.other))
                return true;
            if (pair.soleWriter && held[shown] && !held[other] && report.accessWrites(other) &&
                !report.accessWrites(shown) && stackOwnAccessIn(sides[shown], pair.other))
                return true;
        }
    }
    return false;
}

// What one stack of a lock cycle shows of the lock it takes or holds.
struct LockTaking {
    bool byStack;           // the stack took it on its own account
    bool global;            // through PJSUA_LOCK: the user agent's global lock
    bool newDialog;         // by the function making a dialog, for that dialog
    bool firstTransaction;  // chained behind the dialog's as the call's first INVITE goes out
};

// Where the lock was taken (or held), as the trace shows: by the stack on
// its own account, or by a call of ours that returns holding it.
PV_UNCHECKED bool readLockTaking(const RaceReport& report, int index, LockTaking& taking) {
    StackRun run;
    if (!report.lockStack(index, run)) return false;
    taking.byStack = run.count && !run.cut && !enteredBy(run, kLockCalls);
    const int steps = stepsIn(run, kLockSteps);
    taking.global = false;
    for (int i = 0; i < steps; ++i) taking.global = taking.global || isOneOf(run.functions[i], kGlobalLockSteps);
    taking.newDialog = steps < run.count && isOneOf(run.functions[steps], kDialogMakers);
    bool chained = false;
    for (int i = 0; i < steps; ++i) chained = chained || sameText(run.functions[i], kTransactionChaining);
    taking.firstTransaction = chained && steps < run.count && sameText(run.functions[steps], kDialogRequest) &&
                              run.has(kFirstInviteSender);
    return true;
}

enum class Making { Unknown, Ours, GlobalLock, NewDialog, NewTransaction, OtherOfTheStack };

// Who made the mutex: code of ours (directly, or through one of the stack's
// lock makers), or the stack for itself, and for what; unknown when the
// runtime kept no record of its making.
PV_UNCHECKED Making readMaking(const RaceReport& report, int index) {
    StackRun run;
    if (!report.mutexMaking(index, run) || run.cut) return Making::Unknown;
    if (!run.count || enteredBy(run, kMutexMakers)) return Making::Ours;
    const int steps = stepsIn(run, kMakingSteps);
    const char* maker = steps < run.count ? run.functions[steps] : "";
    if (sameText(maker, kGlobalLockMaker)) return Making::GlobalLock;
    if (isOneOf(maker, kDialogMakers)) return Making::NewDialog;
    if (sameText(maker, kTransactionMaker)) return Making::NewTransaction;
    return Making::OtherOfTheStack;
}

// A mutex the runtime lost track of (it keeps the making of only so many)
// passes as what its locking shows it to be.
PV_UNCHECKED bool madeAs(const RaceReport& report, int index, Making expected) {
    const Making making = readMaking(report, index);
    return making == Making::Unknown || making == expected;
}

// The global lock, a dialog's being made and its first transaction's.
constexpr int kMaxCycle = 3;

PV_UNCHECKED bool isStackOwnLockCycle(const RaceReport& report) {
    const int mutexes = report.mutexes();
    if (mutexes < 2 || mutexes > kMaxCycle || report.lockStacks() != 2 * mutexes) return false;
    LockTaking takings[2 * kMaxCycle];
    for (int s = 0; s < 2 * mutexes; ++s)
        if (!readLockTaking(report, s, takings[s]) || !takings[s].byStack) return false;
    int globals = 0;
    for (int m = 0; m < mutexes; ++m) {
        // Where mutex m was taken and held, and where it was taken while
        // the mutex before it was held.
        const LockTaking& held = takings[2 * m + 1];
        const LockTaking& taken = takings[2 * ((m + mutexes - 1) % mutexes)];
        if (held.global) {
            ++globals;
            if (!madeAs(report, m, Making::GlobalLock)) return false;
        } else if (taken.newDialog) {
            if (!madeAs(report, m, Making::NewDialog)) return false;
        } else if (!taken.firstTransaction || !madeAs(report, m, Making::NewTransaction)) {
            return false;
        }
    }
    return globals == 1;
}

}  // namespace

PV_UNCHECKED bool StackRun::has(const char* name) const {
    for (int i = 0; i < count; ++i)
        if (sameText(functions[i], name)) return true;
    return false;
}

PV_UNCHECKED RunReader::RunReader(StackRun& run) : run_(run) {
    run_.count = 0;
    run_.atAccess = 0;
    run_.cut = false;
    run_.threadStart = false;
}

PV_UNCHECKED bool RunReader::add(const char* frame) {
    if (complete_) return false;
    if (isRuntime(frame)) return true;
    if (!isStack(frame)) {
        complete_ = true;
        return false;
    }
    if (run_.count == kRunFunctions) {
        run_.cut = true;
        complete_ = true;
        return false;
    }
    copyFunction(frame, run_.functions[run_.count++]);
    return true;
}

PV_UNCHECKED void RunReader::addressEnds() {
    if (!run_.atAccess) run_.atAccess = run_.count;
}

// The trace ends inside the stack: at the start of a thread it made, or cut
// short (nothing of it kept counts as cut too).
PV_UNCHECKED void RunReader::end(bool cut) {
    if (complete_) return;
    complete_ = true;
    run_.cut = cut || !run_.count;
    run_.threadStart = !run_.cut && sameText(run_.entry(), kStackThreadStart);
}

PV_UNCHECKED bool isStackOwn(const RaceReport& report) {
    switch (report.kind()) {
        case ReportKind::Race: return isStackOwnRace(report);
        case ReportKind::LockCycle: return isStackOwnLockCycle(report);
        case ReportKind::Other: return false;
    }
    return false;
}

}  // namespace pv::stack_races
