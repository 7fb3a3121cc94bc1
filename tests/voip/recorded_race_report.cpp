/*
 * Parses a ThreadSanitizer text report line by line into its kind (data race or lock-order cycle),
 * up to two memory accesses with a write flag and a stack each, the lock-acquisition stacks in
 * report order, the mutexes named in the cycle, and a creation stack per mutex. A single trace
 * pointer tracks the section that frame lines currently belong to: a section title points it at a
 * new or existing stack, and other unindented text clears it. The accessors then replay one chosen
 * stack into a stack_races::StackRun through a RunReader, marking where the frame address changes.
 */
#include "voip/recorded_race_report.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "support/temp_home.h"

namespace pv::test {
namespace {

using stack_races::ReportKind;

// "    #3 function(its, parameters) /path/file.c:974 (program+0x256b3b)"
const std::regex kFrameLine(R"(^\s+#\d+ (.+) (\S+) \((\S+)\)$)");
// "  Write of size 8 at 0x7b800001c140 by main thread:", "  Previous read of ..."
const std::regex kAccessTitle(R"(^  (Previous )?(atomic )?(read|write|Read|Write|Atomic read|Atomic write) of size)");
// "  Mutex M49 acquired here while holding mutex M7 in thread T4:", and
// "  Mutex M7 previously acquired by the same thread here:"
const std::regex kLockStackTitle(R"(^  Mutex M\d+ (acquired here while holding|previously acquired))");
// Captures the whole cycle text, names and addresses alike; the names are picked out afterwards
// with kMutexName.
const std::regex kCycleLine(R"(^  Cycle in lock order graph: (.*)$)");
// Group 1 is the mutex name, which keys that mutex's creation stack in makings_.
const std::regex kMakingTitle(R"(^  Mutex (M\d+) \(0x[0-9a-f]+\) created at:$)");
const std::regex kMutexName(R"(M\d+)");

// "file|function", the file without its line and column.
std::string frameOf(const std::smatch& line) {
    // For example, file "/path/file.c:974" with function "f(a, b)" becomes "/path/file.c|f(a, b)";
    // the address group is stored separately.
    std::string file = line[2];
    const auto colon = file.find(':');
    if (colon != std::string::npos) file.erase(colon);
    return file + "|" + line[1].str();
}

}  // namespace

RecordedRaceReport::RecordedRaceReport(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    Trace* trace = nullptr;  // the section the frames go to, if one wanted
    while (std::getline(lines, line)) {
        std::smatch match;
        // The header checks need the text at the very start of the line.
        if (line.find("WARNING: ThreadSanitizer: data race") == 0) {
            kind_ = ReportKind::Race;
        } else if (line.find("WARNING: ThreadSanitizer: lock-order-inversion") == 0) {
            kind_ = ReportKind::LockCycle;
        } else if (std::regex_search(line, match, kFrameLine)) {
            // Frame lines that arrive while no section is open are dropped.
            if (trace) trace->push_back({frameOf(match), match[3]});
        } else if (std::regex_search(line, match, kCycleLine)) {
            // "M49 (0x...) => M6390 (0x000000000000) => M49": each once.
            const std::string cycle = match[1];
            // Names enter mutexes_ in first-seen order, so "M49 => M6390 => M49" yields M49,
            // M6390.
            for (auto it = std::sregex_iterator(cycle.begin(), cycle.end(), kMutexName); it != std::sregex_iterator();
                 ++it)
                if (std::find(mutexes_.begin(), mutexes_.end(), it->str()) == mutexes_.end())
                    mutexes_.push_back(it->str());
            // The cycle line has no frames of its own, so any frames after it go nowhere until the
            // next title.
            trace = nullptr;
        } else if (std::regex_search(line, match, kAccessTitle)) {
            trace = nullptr;
            // Only the first two access sections are kept; a third leaves trace null and its
            // frames are dropped. writes is true for "write", "Write" and "Atomic write" and false
            // for every read form.
            if (accesses_.size() < 2) {
                Access& access = accesses_.emplace_back();
                access.writes = match[3].str().find_first_of("wW") != std::string::npos;
                trace = &access.trace;
            }
        } else if (std::regex_search(line, kLockStackTitle)) {
            // Each lock-stack title starts a new trace, kept in report order.
            trace = &lockStacks_.emplace_back();
        } else if (std::regex_search(line, match, kMakingTitle)) {
            // operator[] creates the entry, so a second title for the same mutex appends to the
            // same trace.
            trace = &makings_[match[1]];
        } else if (!line.empty() && line.find("    ") != 0) {
            trace = nullptr;  // a section the rules do not read
        }
    }
}

RecordedRaceReport RecordedRaceReport::fromFile(const std::filesystem::path& file) {
    return RecordedRaceReport(fileBytes(file));
}

// Frames go to the reader in order, and addressEnds is called after each run of consecutive frames
// that share one address. If add refuses a frame, the replay stops there and end is never called.
void RecordedRaceReport::read(const Trace& trace, stack_races::StackRun& run) {
    stack_races::RunReader reader(run);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!reader.add(trace[i].text.c_str())) return;
        if (i + 1 == trace.size() || trace[i + 1].address != trace[i].address) reader.addressEnds();
    }
    reader.end(false);
}

bool RecordedRaceReport::access(int index, stack_races::StackRun& run) const {
    // Returns false for an index out of range or an access with no frames.
    if (index < 0 || index >= accesses() || accesses_[index].trace.empty()) return false;
    read(accesses_[index].trace, run);
    return true;
}

bool RecordedRaceReport::accessWrites(int index) const {
    return index >= 0 && index < accesses() && accesses_[index].writes;
}

bool RecordedRaceReport::lockStack(int index, stack_races::StackRun& run) const {
    if (index < 0 || index >= lockStacks()) return false;
    read(lockStacks_[index], run);
    return true;
}

bool RecordedRaceReport::mutexMaking(int index, stack_races::StackRun& run) const {
    // index counts mutexes in cycle order. Returns false when that mutex has no creation section
    // or an empty one.
    if (index < 0 || index >= mutexes()) return false;
    const auto making = makings_.find(mutexes_[index]);
    if (making == makings_.end() || making->second.empty()) return false;
    read(making->second, run);
    return true;
}

}  // namespace pv::test
