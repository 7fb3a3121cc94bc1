// The race checker's filter of the SIP stack's own races (ThreadSanitizer
// builds): a race or a lock cycle that code of ours takes part in is
// reported, whatever stack functions it meets on the way.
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
// own output, whatever the runtime was told for this process).
pv::test::ProgramResult runScenario(const char* name, const std::filesystem::path& folder) {
    const std::filesystem::path output = folder / "scenario.out";
    pv::test::ChildProcess::Options options;
    options.arguments = {PV_RACE_SCENARIOS, name};
    options.output = output;
    options.environment = {{"TSAN_OPTIONS", "log_path=stderr"}};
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
                             Scenario{"lock-around-dial", "lock-order-inversion"},
                             // A lock cycle through two of the stack's locks,
                             // one pair of them first taken in a dial, that a
                             // callback of ours closes.
                             Scenario{"codec-lock-cycle", "lock-order-inversion"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

#endif
