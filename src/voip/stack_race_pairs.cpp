// ThreadSanitizer builds (PV_SANITIZE=thread, the SIP stack instrumented too):
// the races and the lock cycle the SIP stack has with itself are left out of
// the reports, and only those (the rules: stack_race_rules.cpp). Each report
// is read here from the runtime, as it is about to be printed.
//
// Qt's libraries are not instrumented: the hand-overs of their thread pool
// are invisible, so what they call is left out.
//
// PV_RACE_FILTER_AUDIT set in the environment keeps every report and marks
// each one this filter would leave out, for reviewing the rules.
#if defined(__SANITIZE_THREAD__)

#include <cstdint>
#include <cstdlib>

#include "voip/stack_race_rules.h"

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

using pv::stack_races::RaceReport;
using pv::stack_races::ReportKind;
using pv::stack_races::RunReader;
using pv::stack_races::StackRun;

// Frames kept per trace, inlined ones repeated.
constexpr int kFramesLooked = 256;
constexpr int kFrameText = 1024;

// An empty trace, cleared a frame at a time: a cleared block would be a
// call of memset.
PV_UNCHECKED void clear(void* (&trace)[kFramesLooked]) {
    for (void*& frame : trace) *static_cast<void* volatile*>(&frame) = nullptr;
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

PV_UNCHECKED void readRun(void* const (&trace)[kFramesLooked], StackRun& run) {
    RunReader reader(run);
    void* previous = nullptr;
    int i = 0;
    for (; i < kFramesLooked && trace[i]; ++i) {
        // Inlined frames repeat their address; one symbolization gives them all.
        if (trace[i] == previous) continue;
        previous = trace[i];
        char text[kFrameText];
        symbolize(trace[i], text);
        for (const char* frame = text; moreFrames(text, frame); frame = nextFrame(frame))
            if (!reader.add(frame)) return;
        reader.addressEnds();
    }
    reader.end(i >= kFramesLooked);
}

// A report as the runtime holds it.
class RuntimeReport final : public RaceReport {
public:
    PV_UNCHECKED explicit RuntimeReport(void* report) : report_(report) {
        int count = 0, locs = 0, threads = 0, tids = 0;
        void* sleep = nullptr;
        if (!__tsan_get_report_data(report, &description_, &count, &stacks_, &mops_, &locs, &mutexes_, &threads,
                                    &tids, &sleep, 1))
            description_ = nullptr;
    }

    PV_UNCHECKED ReportKind kind() const override {
        if (!description_) return ReportKind::Other;
        if (sameStart(description_, "lock-order-inversion")) return ReportKind::LockCycle;
        if (sameStart(description_, "data-race")) return ReportKind::Race;
        return ReportKind::Other;
    }
    PV_UNCHECKED int accesses() const override { return mops_; }
    PV_UNCHECKED bool access(int index, StackRun& run) const override {
        return index >= 0 && index < mops_ && read(Trace::Access, index, run);
    }
    PV_UNCHECKED bool accessWrites(int index) const override {
        void* top[1] = {nullptr};
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* addr = nullptr;
        return index >= 0 && index < mops_ &&
               __tsan_get_report_mop(report_, static_cast<std::uintptr_t>(index), &tid, &addr, &size, &write, &atomic,
                                     top, 1) &&
               write;
    }
    PV_UNCHECKED int lockStacks() const override { return stacks_; }
    PV_UNCHECKED bool lockStack(int index, StackRun& run) const override {
        return index >= 0 && index < stacks_ && read(Trace::LockStack, index, run);
    }
    PV_UNCHECKED int mutexes() const override { return mutexes_; }
    PV_UNCHECKED bool mutexMaking(int index, StackRun& run) const override {
        return index >= 0 && index < mutexes_ && read(Trace::Making, index, run);
    }

private:
    enum class Trace { Access, LockStack, Making };

    // One of the report's traces; false when the runtime holds none.
    PV_UNCHECKED bool read(Trace which, int index, StackRun& run) const {
        void* trace[kFramesLooked];
        clear(trace);
        const auto at = static_cast<std::uintptr_t>(index);
        int tid = 0, size = 0, write = 0, atomic = 0, destroyed = 0;
        void* addr = nullptr;
        std::uintptr_t id = 0;
        int got = 0;
        switch (which) {
            case Trace::Access:
                got = __tsan_get_report_mop(report_, at, &tid, &addr, &size, &write, &atomic, trace, kFramesLooked);
                break;
            case Trace::LockStack: got = __tsan_get_report_stack(report_, at, trace, kFramesLooked); break;
            case Trace::Making:
                got = __tsan_get_report_mutex(report_, at, &id, &addr, &destroyed, trace, kFramesLooked);
                break;
        }
        if (!got || !trace[0]) return false;
        readRun(trace, run);
        return true;
    }

    PV_UNCHECKED static bool sameStart(const char* text, const char* start) {
        while (*start && *text == *start) ++text, ++start;
        return !*start;
    }

    void* report_;
    const char* description_ = nullptr;
    int stacks_ = 0, mops_ = 0, mutexes_ = 0;
};

// Read once, before any thread but the first runs.
const bool kAudit = std::getenv("PV_RACE_FILTER_AUDIT") != nullptr;

}  // namespace

namespace __tsan {
struct ReportDesc;
// The runtime's hook for each report about to be printed: true drops it.
PV_UNCHECKED bool OnReport(const ReportDesc* report, bool suppressed) {
    if (suppressed) return true;
    const bool stackOwn = pv::stack_races::isStackOwn(RuntimeReport(const_cast<ReportDesc*>(report)));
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
