// The race checker's filter of the SIP stack's own races (ThreadSanitizer
// builds): a race or a lock cycle that code of ours takes part in is
// reported, whatever stack functions it meets on the way; and the one limit
// the filter has, shown by its audit.
#include <gtest/gtest.h>

#if defined(PV_RACE_SCENARIOS)

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "peers/support/child_process.h"
#include "support/temp_home.h"

namespace {

// The runtime's exit status once it has reported anything.
constexpr int kReportedStatus = 66;
constexpr const char* kWarning = "WARNING: ThreadSanitizer: ";
// What the audit prints ahead of a report the filter would leave out.
constexpr const char* kLeftOutMark = "pv-race-filter: the report below is the stack's own";

struct Scenario {
    const char* name;
    const char* report;  // the kind every report of the scenario is
};

class RaceFilterTest : public ::testing::TestWithParam<Scenario> {};

// How many reports the output holds; each must be of the kind given.
int countReports(const std::string& output, const char* kind) {
    int reports = 0;
    for (auto at = output.find(kWarning); at != std::string::npos; at = output.find(kWarning, at + 1), ++reports)
        EXPECT_EQ(output.compare(at + std::strlen(kWarning), std::strlen(kind), kind), 0) << output.substr(at, 200);
    return reports;
}

// The scenario's status and what it printed, its reports included (to its
// own output, whatever the runtime was told for this process); with the
// audit, nothing left out and what would be marked.
pv::test::ProgramResult runScenario(const char* name, const std::filesystem::path& folder, bool audit = false) {
    const std::filesystem::path output = folder / (audit ? "audited.out" : "scenario.out");
    pv::test::ChildProcess::Options options;
    options.arguments = {PV_RACE_SCENARIOS, name};
    options.output = output;
    options.environment = {{"TSAN_OPTIONS", "log_path=stderr"}};
    if (audit) options.environment.emplace_back("PV_RACE_FILTER_AUDIT", "1");
    pv::test::ProgramResult result;
    {
        pv::test::ChildProcess child(options);
        if (const auto status = child.wait(std::chrono::minutes(2))) result.status = *status;
    }
    result.output = pv::test::fileBytes(output);
    return result;
}

TEST_P(RaceFilterTest, ReportsWhatCodeOfOursTakesPartIn) {
    pv::test::TempHome home;
    const auto result = runScenario(GetParam().name, home.path());
    EXPECT_NE(result.output.find("done"), std::string::npos) << result.output;
    EXPECT_EQ(result.status, kReportedStatus) << result.output;
    // Reported, and nothing but what the scenario does.
    EXPECT_GT(countReports(result.output, GetParam().report), 0) << result.output;
    EXPECT_EQ(result.output.find(kLeftOutMark), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RaceFilterTest,
                         ::testing::Values(
                             // A race that is no pair of the stack's own.
                             Scenario{"jitter-buffer", "data race"},
                             // One of the stack's own pairs, entered by a call
                             // that makes nothing safe.
                             Scenario{"log-decoration", "data race"},
                             // A lock cycle through a lock of ours.
                             Scenario{"lock-around-dial", "lock-order-inversion"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The limit: a thread of ours holds the stack's global lock and takes a
// call's dialog lock, against the stack taking them the other way. The
// runtime shows that pair by the stack that took it first, the stack's own
// as it made the dialog, so the filter leaves the cycle out; the audit keeps
// it and marks it. Code of ours takes no dialog's lock under the global one.
TEST(RaceFilterLimitTest, OurGlobalThenDialogLockIsLeftOutWithTheStacksOwnCycle) {
    pv::test::TempHome home;
    const auto filtered = runScenario("global-then-dialog", home.path());
    EXPECT_NE(filtered.output.find("done"), std::string::npos) << filtered.output;
    EXPECT_EQ(filtered.status, 0) << filtered.output;
    EXPECT_EQ(filtered.output.find(kWarning), std::string::npos) << filtered.output;

    // The audit keeps the stack's own races too; every report is marked,
    // and the cycle is among them.
    const auto audited = runScenario("global-then-dialog", home.path(), true);
    const std::string& out = audited.output;
    EXPECT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_EQ(audited.status, kReportedStatus) << out;
    int cycles = 0;
    std::string::size_type previous = 0;
    for (auto at = out.find(kWarning); at != std::string::npos; previous = at, at = out.find(kWarning, at + 1)) {
        const auto mark = out.find(kLeftOutMark, previous);
        EXPECT_LT(mark, at) << out.substr(at, 200);
        if (out.compare(at + std::strlen(kWarning), std::strlen("lock-order-inversion"), "lock-order-inversion") == 0)
            ++cycles;
    }
    EXPECT_GT(cycles, 0) << out;
}

}  // namespace

#endif
