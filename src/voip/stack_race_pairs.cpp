// ThreadSanitizer builds (PV_SANITIZE=thread, the SIP stack instrumented too):
// the races the SIP stack has with itself are left out of the reports, and
// only those. The stack's frames are told by the folders its sources are
// built in and its headers installed in (PV_STACK_SOURCE_FOLDER and
// PV_STACK_INCLUDE_FOLDER, from cmake/Pjproject.cmake), never by a name that
// code of ours could share.
//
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
// or any call not listed) is ours to order, and the race is reported.
//
// A lock-order cycle is left out only when it is the one the stack closes by
// itself through a dialog it has just made (create_dialog, create_uas_dialog
// and pjsua_call_make_call lock a dialog no other thread can reach yet):
// every mutex in it made by the stack for itself, every lock of it, held or
// taken, taken by the stack on its own account, and one taken by those. A
// mutex our code made (directly or through the stack's lock makers), or a
// lock our code took (directly or through a stack call that returns holding
// it), makes the cycle ours.
//
// That rule has a limit. The runtime keeps one stack per pair of locks, the
// first that took them in that order, and the stack takes its global lock and
// then a dialog's as it makes a dialog. A thread of ours that later takes the
// same pair in the same order (the global lock held, a dialog's or a call's
// taken) shows in the report only by the stack's stack, and is left out with
// it. Our code holds the global lock in releasePublication and sip_disconnect
// (sip_calls.cpp) and stillOpenAfterClosing (sound_idle.cpp), and none of them
// takes a dialog's or a call's lock under it; keep it so.
//
// Qt's libraries are not instrumented: the hand-overs of their thread pool
// are invisible, so what they call is left out.
//
// PV_RACE_FILTER_AUDIT set in the environment keeps every report and marks
// each one this filter would leave out, for reviewing the list below.
#if defined(__SANITIZE_THREAD__)

#include <cstdint>
#include <cstdlib>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount, int* mopCount,
                           int* locCount, int* mutexCount, int* threadCount, int* uniqueTidCount, void** sleepTrace,
                           std::uintptr_t traceSize);
int __tsan_get_report_mop(void* report, std::uintptr_t index, int* tid, void** addr, int* size, int* write,
                          int* atomic, void** trace, std::uintptr_t traceSize);
int __tsan_get_report_stack(void* report, std::uintptr_t index, void** trace, std::uintptr_t traceSize);
int __tsan_get_report_mutex(void* report, std::uintptr_t index, std::uintptr_t* mutexId, void** addr, int* destroyed,
                            void** trace, std::uintptr_t traceSize);
void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, std::uintptr_t outSize);
void __sanitizer_report_error_summary(const char* summary);
}

// Referenced from the stack's start-up so that every program starting the
// stack links this file.
extern "C" const char pvStackRacePairs = 0;

namespace {

struct Pair {
    const char* one;
    const char* other;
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
    // clock picks the new one up on its next tick.
    {"play_cb", "rec_cb"},
    {"pjmedia_snd_port_connect", "clock_callback"},
    {"pjmedia_snd_port_connect", "rec_cb"},
    {"pjmedia_snd_port_connect", "play_cb"},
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

// The stack's functions that take the lock of a dialog (and of the first
// transaction of an incoming one) while no other thread can reach it.
constexpr const char* kNewDialogLockers[] = {"create_dialog", "create_uas_dialog", "pjsua_call_make_call"};

// The function a thread the stack starts begins in.
constexpr const char* kStackThreadStart = "thread_main";

#if !defined(PV_STACK_SOURCE_FOLDER) || !defined(PV_STACK_INCLUDE_FOLDER)
#error "PV_STACK_SOURCE_FOLDER and PV_STACK_INCLUDE_FOLDER name where the stack is built and installed (cmake/Pjproject.cmake)"
#endif

// Frames kept per trace, inlined ones repeated.
constexpr int kFramesLooked = 256;
constexpr int kFrameText = 1024;
// Stack functions kept per trace, from its access out; a trace with more
// is taken as cut, and where it entered the stack as unknown.
constexpr int kRunFunctions = 64;
constexpr int kNameText = 96;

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

// The frames at one address, inlined ones included, as "file|function"
// texts one after another, innermost first; an empty text ends them.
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

// How one trace reaches its access, or the lock it takes, or the mutex it
// makes: the stack's functions from there out, up to the first frame that
// is not the stack's.
struct StackRun {
    int count = 0;  // none when the innermost frame past the runtime's is ours
    char functions[kRunFunctions][kNameText];
    bool cut = false;  // the trace ends inside them, short of where they were entered
    bool threadStart = false;  // they run out to the start of a thread the stack made

    // The stack function they were entered by: the one code of ours called.
    PV_UNCHECKED const char* entry() const { return count ? functions[count - 1] : ""; }
    PV_UNCHECKED bool has(const char* name) const {
        for (int i = 0; i < count; ++i)
            if (sameText(functions[i], name)) return true;
        return false;
    }
    // Entered from outside the stack by one of these calls.
    template <int N>
    PV_UNCHECKED bool enteredBy(const char* const (&calls)[N]) const {
        return count && !cut && !threadStart && isOneOf(entry(), calls);
    }
};

// An empty trace, cleared a frame at a time: a cleared block would be a
// call of memset.
PV_UNCHECKED void clear(void* (&trace)[kFramesLooked]) {
    for (void*& frame : trace) *static_cast<void* volatile*>(&frame) = nullptr;
}

PV_UNCHECKED void readRun(void* const* trace, StackRun& run) {
    void* previous = nullptr;
    int i = 0;
    for (; i < kFramesLooked && trace[i]; ++i) {
        // Inlined frames repeat their address; one symbolization gives them all.
        if (trace[i] == previous) continue;
        previous = trace[i];
        char text[kFrameText];
        symbolize(trace[i], text);
        for (const char* frame = text; moreFrames(text, frame); frame = nextFrame(frame)) {
            if (isRuntime(frame)) continue;
            if (!isStack(frame)) return;
            if (run.count == kRunFunctions) {
                run.cut = true;
                return;
            }
            copyFunction(frame, run.functions[run.count++]);
        }
    }
    // The trace ends inside the stack: at the start of a thread it made, or
    // cut short.
    run.cut = i >= kFramesLooked || !run.count;
    run.threadStart = !run.cut && sameText(run.entry(), kStackThreadStart);
}

// Whether one side's access was made by `name` or by stack code under it,
// on a path the stack makes safe from any thread.
PV_UNCHECKED bool stackOwnAccess(const StackRun& run, const char* name) {
    if (!run.count || run.cut || !run.has(name)) return false;
    return run.threadStart || isOneOf(run.entry(), kThreadSafeEntries);
}

PV_UNCHECKED bool isStackOwnRace(void* report) {
    StackRun sides[2];
    for (int mop = 0; mop < 2; ++mop) {
        void* trace[kFramesLooked];
        clear(trace);
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* addr = nullptr;
        if (!__tsan_get_report_mop(report, static_cast<std::uintptr_t>(mop), &tid, &addr, &size, &write, &atomic,
                                   trace, kFramesLooked))
            return false;
        readRun(trace, sides[mop]);
    }
    for (const Pair& pair : kStackOwnRaces) {
        if ((stackOwnAccess(sides[0], pair.one) && stackOwnAccess(sides[1], pair.other)) ||
            (stackOwnAccess(sides[0], pair.other) && stackOwnAccess(sides[1], pair.one)))
            return true;
    }
    return false;
}

enum class Maker { Stack, Ours, Unknown };

// Who made the mutex: the stack for itself, or code of ours (directly, or
// through one of the stack's lock makers); unknown when the runtime kept
// no record of its making.
PV_UNCHECKED Maker madeBy(void* report, int index) {
    void* trace[kFramesLooked];
    clear(trace);
    std::uintptr_t id = 0;
    void* addr = nullptr;
    int destroyed = 0;
    if (!__tsan_get_report_mutex(report, static_cast<std::uintptr_t>(index), &id, &addr, &destroyed, trace,
                                 kFramesLooked) ||
        !trace[0])
        return Maker::Unknown;
    StackRun run;
    readRun(trace, run);
    if (run.cut) return Maker::Unknown;
    return run.count && !run.enteredBy(kMutexMakers) ? Maker::Stack : Maker::Ours;
}

// Whether the lock was taken (or held) where the trace shows by the stack
// on its own account: stack code took it, not a call of ours that returns
// holding it.
PV_UNCHECKED bool lockTakenByStack(const StackRun& run) {
    return run.count && !run.cut && !run.enteredBy(kLockCalls);
}

// Cycles through more mutexes than this are reported.
constexpr int kMaxCycle = 8;

// The report keeps two stacks per mutex of the cycle (second_deadlock_stack,
// below): stack 2i takes mutex i + 1 while mutex i is held, stack 2i + 1
// took mutex i.
PV_UNCHECKED bool isStackOwnLockCycle(void* report, int stacks, int mutexes) {
    if (mutexes < 2 || mutexes > kMaxCycle || stacks != 2 * mutexes) return false;
    bool newDialog[2 * kMaxCycle] = {};
    bool anyNewDialog = false;
    for (int s = 0; s < stacks; ++s) {
        void* trace[kFramesLooked];
        clear(trace);
        if (!__tsan_get_report_stack(report, static_cast<std::uintptr_t>(s), trace, kFramesLooked)) return false;
        StackRun run;
        readRun(trace, run);
        if (!lockTakenByStack(run)) return false;
        for (const char* locker : kNewDialogLockers) newDialog[s] = newDialog[s] || run.has(locker);
        anyNewDialog = anyNewDialog || newDialog[s];
    }
    if (!anyNewDialog) return false;
    for (int m = 0; m < mutexes; ++m) {
        const Maker maker = madeBy(report, m);
        if (maker == Maker::Ours) return false;
        // A mutex the runtime lost track of passes only as the lock of the
        // dialog just made: taken while another is held only by the stack
        // making the dialog.
        const int takenWhileHolding = (2 * m - 2 + stacks) % stacks;
        if (maker == Maker::Unknown && !newDialog[takenWhileHolding]) return false;
    }
    return true;
}

PV_UNCHECKED bool isStackOwnReport(void* report) {
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep = nullptr;
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads, &tids,
                                &sleep, 1))
        return false;
    if (!description) return false;
    if (contains(description, "lock-order-inversion")) return isStackOwnLockCycle(report, stacks, mutexes);
    if (contains(description, "data-race") && mops == 2) return isStackOwnRace(report);
    return false;
}

// Read once, before any thread but the first runs.
const bool kAudit = std::getenv("PV_RACE_FILTER_AUDIT") != nullptr;

}  // namespace

namespace __tsan {
struct ReportDesc;
// The runtime's hook for each report about to be printed: true drops it.
PV_UNCHECKED bool OnReport(const ReportDesc* report, bool suppressed) {
    if (suppressed) return true;
    const bool stackOwn = isStackOwnReport(const_cast<ReportDesc*>(report));
    if (!kAudit) return stackOwn;
    if (stackOwn) __sanitizer_report_error_summary("pv-race-filter: the report below is the stack's own");
    return false;
}
}  // namespace __tsan

// A race is told apart only with both its stacks: the longest history keeps
// the earlier access's stack of a busy media thread. A lock cycle is told
// apart only with the stacks where each lock was held, too.
extern "C" const char* __tsan_default_options() { return "history_size=7:second_deadlock_stack=1"; }

// Replaces the window's list for Qt (qt_race_rules.cpp) and so repeats it.
// The stack's lock cycles are told apart above, not here: a suppression
// matches any frame by a part of its name, ours included.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n";
}

#endif
