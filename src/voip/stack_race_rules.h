// What the race checker leaves out of ThreadSanitizer's reports: the races
// the SIP stack has with itself, and its one lock cycle through a dialog it
// is making, told apart from every race and cycle our code takes part in.
// The checker (stack_race_pairs.cpp) reads each report from the runtime as
// it is made; a recorded report text reads the same way. Either hands the
// report over as frames, innermost first, each "file|function".
//
// The stack's frames are told by the folders its sources are built in and
// its headers installed in (PV_STACK_SOURCE_FOLDER and
// PV_STACK_INCLUDE_FOLDER, from cmake/Pjproject.cmake), never by a name that
// code of ours could share.
#pragma once

// The report path runs with our instrumentation unwelcome: nothing here is
// instrumented, and nothing calls into libc.
#define PV_UNCHECKED __attribute__((no_sanitize_thread))

namespace pv::stack_races {

// Stack functions kept per trace, from its access out; a trace with more
// is taken as cut, and where it entered the stack as unknown.
constexpr int kRunFunctions = 64;
constexpr int kNameText = 96;

// How one trace reaches its access, or the lock it takes, or the mutex it
// makes: the stack's functions from there out, up to the first frame that
// is not the stack's.
struct StackRun {
    // Written out (not defaulted) so that the compiler makes nothing of it
    // that the race checker instruments.
    PV_UNCHECKED StackRun() {}

    int count = 0;  // none when the innermost frame past the runtime's is ours
    char functions[kRunFunctions][kNameText];
    // How many of them the innermost address holds: the function whose code
    // made the access, and those inlined into it there.
    int atAccess = 0;
    bool cut = false;          // the trace ends inside them, short of where they were entered
    bool threadStart = false;  // they run out to the start of a thread the stack made

    // The stack function they were entered by: the one code of ours called.
    PV_UNCHECKED const char* entry() const { return count ? functions[count - 1] : ""; }
    PV_UNCHECKED bool has(const char* name) const;
};

// Reads one trace into a run, a frame at a time.
class RunReader {
public:
    PV_UNCHECKED explicit RunReader(StackRun& run);
    // The trace's next frame, "file|function" (a C++ function may go on
    // with its parameters); false once the run needs no more frames.
    PV_UNCHECKED bool add(const char* frame);
    // The frames of one address are all given: those inlined there, then
    // the function they are inlined in.
    PV_UNCHECKED void addressEnds();
    // The trace ends; cut when the runtime kept no more of it than it gave.
    PV_UNCHECKED void end(bool cut);

private:
    StackRun& run_;
    bool complete_ = false;
};

enum class ReportKind { Race, LockCycle, Other };

// One report, as the rules read it. A race has two accesses, the one just
// made first. A lock cycle through N mutexes has 2N
// lock stacks: stack 2i takes mutex i + 1 (modulo N) while mutex i is held,
// stack 2i + 1 took mutex i.
class RaceReport {
public:
    virtual ReportKind kind() const = 0;
    virtual int accesses() const = 0;
    // False when the runtime no longer holds the access's stack (its
    // history of that thread had moved on past it).
    virtual bool access(int index, StackRun& run) const = 0;
    virtual bool accessWrites(int index) const = 0;
    virtual int lockStacks() const = 0;
    virtual bool lockStack(int index, StackRun& run) const = 0;
    virtual int mutexes() const = 0;
    // Where the mutex was made; false when the runtime kept no record of it.
    virtual bool mutexMaking(int index, StackRun& run) const = 0;

protected:
    PV_UNCHECKED RaceReport() {}
    ~RaceReport() = default;
};

// Whether the report is of the stack's own, to be left out.
PV_UNCHECKED bool isStackOwn(const RaceReport& report);

}  // namespace pv::stack_races
