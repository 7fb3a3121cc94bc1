// The race checker's rules over reports ThreadSanitizer printed in our own
// runs (race_reports/): the stack's own races and its lock cycle through a
// dialog it is making are left out, in every form the runtime prints them;
// a cycle our code closes through two of the stack's locks is not, nor a
// race the runtime no longer has the whole of.
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "voip/recorded_race_report.h"

namespace pv::test {
namespace {

struct Recorded {
    const char* file;
    stack_races::ReportKind kind;
    bool stackOwn;
};

TEST(StackRaceRulesTest, LeaveOutTheStacksOwnReportsInEveryFormAndNothingOfOurs) {
    using stack_races::ReportKind;
    for (const Recorded& r : std::vector<Recorded>{
             // The global lock held as a dialog is made, taken again under
             // the dialog's lock by a callback of ours...
             {"dialog_cycle_outgoing.txt", ReportKind::LockCycle, true},
             // ...or by the stack itself, for an incoming dialog...
             {"dialog_cycle_incoming.txt", ReportKind::LockCycle, true},
             // ...or under the lock of the incoming dialog's first
             // transaction, which the stack takes under the dialog's.
             {"dialog_cycle_incoming_transaction.txt", ReportKind::LockCycle, true},
             // ...or under the lock of an outgoing call's first transaction,
             // chained behind the dialog's as the first INVITE goes out, from
             // the dial itself or once the call's media are ready...
             {"dialog_cycle_outgoing_transaction.txt", ReportKind::LockCycle, true},
             {"dialog_cycle_outgoing_transaction_after_ice.txt", ReportKind::LockCycle, true},
             // ...but not a later request's transaction (the same report with
             // a re-INVITE sending it): that dialog is reachable by any thread.
             {"later_request_transaction_cycle.txt", ReportKind::LockCycle, false},
             // The global lock held as a dial asks the codec manager, taken
             // again by a codec of ours under the codec manager's lock: two
             // of the stack's locks, each taken inside the stack, one pair
             // first taken in a dial, but no dialog being made.
             {"codec_lock_cycle.txt", ReportKind::LockCycle, false},
             // The sound port's clock against a dial connecting the port:
             // the dial's write reported against the clock's read...
             {"sound_port_connect_race.txt", ReportKind::Race, true},
             // ...the clock's read, after its sleep, against the write...
             {"sound_port_connect_race_after_sleep.txt", ReportKind::Race, true},
             // ...and the same once the clock slept so long that the runtime
             // no longer holds the write's stack: only the port's own connect
             // writes what the clock reads there.
             {"sound_port_connect_race_stack_lost.txt", ReportKind::Race, true},
             // The bridge's clock against a port's removal (a recorded
             // report with the removal's stack taken out, as the runtime
             // prints one it has lost): the bridge's own code reads the
             // records of the ports it mixes, ours among them, so the lost
             // write could be ours.
             {"bridge_remove_port_race_stack_lost.txt", ReportKind::Race, false},
         }) {
        SCOPED_TRACE(r.file);
        const auto report = RecordedRaceReport::fromFile(sourceDir() / "tests/voip/race_reports" / r.file);
        ASSERT_EQ(report.kind(), r.kind);
        EXPECT_EQ(stack_races::isStackOwn(report), r.stackOwn);
    }
}

}  // namespace
}  // namespace pv::test
