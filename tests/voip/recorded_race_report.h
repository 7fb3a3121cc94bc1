// A ThreadSanitizer report as the runtime printed it, read back for the race
// checker's rules: its kind, the two accesses of a race (an access printed
// with "[failed to restore the stack]" has none), the stacks of a lock cycle
// and where each of its mutexes was made. The runtime prints no makings with
// a lock cycle; a recorded cycle carries them as it prints them with a race
// ("Mutex M7 (0x...) created at:"), and a mutex without one is one the
// runtime kept no record of.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "voip/stack_race_rules.h"

namespace pv::test {

class RecordedRaceReport final : public stack_races::RaceReport {
public:
    explicit RecordedRaceReport(const std::string& text);
    static RecordedRaceReport fromFile(const std::filesystem::path& file);

    stack_races::ReportKind kind() const override { return kind_; }
    int accesses() const override { return static_cast<int>(accesses_.size()); }
    bool access(int index, stack_races::StackRun& run) const override;
    bool accessWrites(int index) const override;
    int lockStacks() const override { return static_cast<int>(lockStacks_.size()); }
    bool lockStack(int index, stack_races::StackRun& run) const override;
    int mutexes() const override { return static_cast<int>(mutexes_.size()); }
    bool mutexMaking(int index, stack_races::StackRun& run) const override;

private:
    // A trace's frames, innermost first, each "file|function", with the
    // address it was printed with (inlined frames repeat their address).
    struct Frame {
        std::string text;
        std::string address;
    };
    using Trace = std::vector<Frame>;

    static void read(const Trace& trace, stack_races::StackRun& run);

    struct Access {
        bool writes = false;
        Trace trace;  // none when the runtime failed to restore it
    };

    stack_races::ReportKind kind_ = stack_races::ReportKind::Other;
    std::vector<Access> accesses_;
    std::vector<Trace> lockStacks_;
    std::vector<std::string> mutexes_;       // "M7", in the cycle's order
    std::map<std::string, Trace> makings_;  // by mutex
};

}  // namespace pv::test
