/*
 * Checks how CallLogMgr stores each call as a row in kv_call_log_detail and either a new summary
 * row in kv_call_log or an update of the newest matching one, on a fresh database whose clock is
 * pinned to noon. The tests cover which calls merge, how summary keys are handed out and never
 * reused, listing and lookups, and text that comes back unchanged. They also cover failures: a
 * write refused by a trigger leaves no rows, untouched keys and no open transaction, and a store
 * over an unopened or null database only reports failure.
 */
#include "db/call_log_mgr.h"

#include <gtest/gtest.h>

#include "db/init_database.h"
#include "support/log_capture.h"
#include "sqlite/pv_database_additions.h"
#include "foundation/extensions/date_utilities.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::LogCapture;

// Builds a call whose wUid is "u-" plus the number, so a summary row's wUid shows which call it
// came from; duration defaults to 10 seconds and the name to absent.
CallLog call(const char* number, int type, std::optional<std::string> wType, Date when, long duration = 10,
             std::optional<std::string> name = std::nullopt) {
    CallLog c;
    c.phoneNumber = number;
    c.type = type;
    c.wType = std::move(wType);
    c.wUid = "u-" + std::string(number);
    c.startDate = when;
    c.duration = duration;
    c.compositeName = std::move(name);
    return c;
}

// The store's "now": noon of the current day, so that "seconds ago" and
// "yesterday" never cross midnight whenever the suite runs.
const Date kNow = dateByAddingHours(dateAtStartOfDay(dateNow()), 12);

// Times count back from kNow, not the wall clock: secondsAgo(60) is 11:59 today, which agrees with
// the store's pinned clock.
Date secondsAgo(double s) { return Date{kNow.secondsSince1970 - s}; }

class CallLogMgrTest : public ::testing::Test {
protected:
    void SetUp() override { store_.setClock([] { return kNow; }); }

    // Members are built in declaration order, so the temporary home exists before db_ opens, and
    // db_ exists before store_ takes it.
    test::TempHome home_;
    std::shared_ptr<PVDatabase> db_ = InitDatabase::openApplicationDatabase();
    CallLogMgr store_{db_};

    int detailCount() { return intForQuery(*db_, "select count(*) from kv_call_log_detail"); }
};

TEST_F(CallLogMgrTest, LikeCallsOfTodayFoldIntoTheNewestSummaryRow) {
    // Trace: the first call makes summary row 1 with count 1 and gets parentPk 1. The second, a
    // minute newer with the same number, type and account, finds row 1 as the newest match, so pk
    // stays 1, count becomes 2, and the row takes the newer name, duration and date.
    CallLog first = call("10086", CallLog::kTypeOutgoing, "addr", secondsAgo(120), 30, "Old name");
    CallLog second = call("10086", CallLog::kTypeOutgoing, "addr", secondsAgo(60), 45, "张三");
    ASSERT_TRUE(store_.createCallLog(first));
    EXPECT_EQ(first.pk, 1);
    EXPECT_EQ(first.countNum, 1);
    EXPECT_EQ(first.parentPk, 1);
    ASSERT_TRUE(store_.createCallLog(second));
    EXPECT_EQ(second.pk, 1);
    EXPECT_EQ(second.countNum, 2);

    auto rows = store_.queryAllCallLogList();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].countNum, 2);
    EXPECT_EQ(rows[0].compositeName, "张三");
    EXPECT_EQ(rows[0].duration, 45);
    EXPECT_DOUBLE_EQ(rows[0].startDate->secondsSince1970, second.startDate->secondsSince1970);
    EXPECT_EQ(rows[0].wUid, "u-10086");

    // Each call keeps its own detail row under parent 1, newest first; detail rows hold 0 for
    // countNum and parentPk.
    auto details = store_.queryCallLogDetailListByParentPk(1);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].duration, 45);  // newest first
    EXPECT_EQ(details[1].compositeName, "Old name");
    EXPECT_EQ(details[0].countNum, 0);
    EXPECT_EQ(details[0].parentPk, 0);
}

// Each case stores two calls and counts the summary rows they make.
TEST_F(CallLogMgrTest, TheMergeRule) {
    struct Case {
        const char* what;
        CallLog first;
        CallLog second;
        std::size_t summaries;
    };
    const Date yesterday = Date{kNow.secondsSince1970 - 24 * 3600};
    // A second call merges only when number, type and a present, equal account type all match; an
    // absent account type on either side never merges. A call of today folds into yesterday's
    // matching row, but a call of yesterday stored after today's gets its own row; either way each
    // call leaves a detail row.
    const Case cases[] = {
        {"same number, type and account", call("1", 1, "addr", secondsAgo(9)), call("1", 1, "addr", secondsAgo(5)), 1},
        {"second without account type", call("1", 1, "addr", secondsAgo(9)), call("1", 1, std::nullopt, secondsAgo(5)),
         2},
        {"neither has an account type", call("1", 1, std::nullopt, secondsAgo(9)),
         call("1", 1, std::nullopt, secondsAgo(5)), 2},
        {"missed then outgoing", call("1", 3, "addr", secondsAgo(9)), call("1", 1, "addr", secondsAgo(5)), 2},
        {"other number", call("1", 1, "addr", secondsAgo(9)), call("2", 1, "addr", secondsAgo(5)), 2},
        {"other account type", call("1", 1, "addr", secondsAgo(9)), call("1", 1, "sina", secondsAgo(5)), 2},
        {"a call of yesterday stored late", call("1", 3, "sina", secondsAgo(9)), call("1", 3, "sina", yesterday), 2},
        {"today folds into yesterday's row", call("1", 1, "sina", yesterday), call("1", 1, "sina", secondsAgo(5)), 1},
    };
    // Each case is copied because createCallLog writes pk and count back into the call and the
    // array is const; clearCallLog gives each case empty tables.
    for (auto c : cases) {
        ASSERT_TRUE(store_.clearCallLog());
        ASSERT_TRUE(store_.createCallLog(c.first)) << c.what;
        ASSERT_TRUE(store_.createCallLog(c.second)) << c.what;
        EXPECT_EQ(store_.queryAllCallLogList().size(), c.summaries) << c.what;
        EXPECT_EQ(detailCount(), 2) << c.what;
    }
}

TEST_F(CallLogMgrTest, OnlyTheNewestRowAbsorbsACall) {
    // Trace: "1" makes row 1 and "2" makes row 2. The next "1" meets row 2 as newest and makes row
    // 3, and the last "1" folds into row 3. Rows list newest first: 3 with count 2, then 2, then 1
    // with count 1.
    std::vector<CallLog> calls = {call("1", 1, "addr", secondsAgo(30)), call("2", 1, "addr", secondsAgo(20)),
                                  call("1", 1, "addr", secondsAgo(10)), call("1", 1, "addr", secondsAgo(5))};
    ASSERT_TRUE(store_.batchCreateCallLog(calls));
    auto rows = store_.queryAllCallLogList();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].phoneNumber, "1");
    EXPECT_EQ(rows[0].countNum, 2);
    EXPECT_EQ(rows[0].pk, 3);
    EXPECT_EQ(rows[1].phoneNumber, "2");
    EXPECT_EQ(rows[2].countNum, 1);
    EXPECT_EQ(calls[3].parentPk, 3);
    EXPECT_EQ(detailCount(), 4);
}

TEST_F(CallLogMgrTest, SummaryKeysAreNeverReused) {
    CallLog a = call("1", 1, "addr", secondsAgo(10));
    CallLog b = call("2", 1, "addr", secondsAgo(5));
    ASSERT_TRUE(store_.createCallLog(a));
    ASSERT_TRUE(store_.createCallLog(b));
    // After rows 1 and 2 the next key is 3; clearing both tables does not reset it, so the next
    // call still gets 3.
    EXPECT_EQ(store_.queryNextPk(), 3);
    ASSERT_TRUE(store_.clearCallLog());
    EXPECT_TRUE(store_.queryAllCallLogList().empty());
    EXPECT_EQ(detailCount(), 0);
    CallLog c = call("3", 1, "addr", secondsAgo(1));
    ASSERT_TRUE(store_.createCallLog(c));
    EXPECT_EQ(c.pk, 3);
}

TEST_F(CallLogMgrTest, ListsByTypeAndLookups) {
    std::vector<CallLog> calls = {call("1", 3, "addr", secondsAgo(30)), call("2", 1, "addr", secondsAgo(20)),
                                  call("3", 3, "sina", secondsAgo(10))};
    ASSERT_TRUE(store_.batchCreateCallLog(calls));
    // Type 3 lists only the two missed calls, newest first; type 0 lists every type, and type 2
    // has no calls.
    auto missed = store_.queryAllCallLogListByType(3);
    ASSERT_EQ(missed.size(), 2u);
    EXPECT_EQ(missed[0].phoneNumber, "3");
    EXPECT_EQ(missed[1].phoneNumber, "1");
    EXPECT_EQ(store_.queryAllCallLogListByType(0).size(), 3u);
    EXPECT_EQ(store_.queryAllCallLogListByType(2).size(), 0u);
    EXPECT_EQ(store_.queryTopOneRecord()->phoneNumber, "3");

    auto found = store_.queryCallLogDetailListByLineNumber("2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, 1);
    EXPECT_EQ(store_.queryCallLogDetailListByLineNumber("999"), std::nullopt);

    // Dropping one account type leaves its detail rows.
    ASSERT_TRUE(store_.clearCallLogBy("sina"));
    EXPECT_EQ(store_.queryAllCallLogList().size(), 2u);
    EXPECT_EQ(detailCount(), 3);
}

TEST_F(CallLogMgrTest, HostileTextsSurviveTheStore) {
    // Quotes, an SQL fragment, format specifiers, a 5000-character name and malformed UTF-8 must
    // come back byte for byte; the unset abUid and abIdentifier read back as -1.
    const std::string hostile = "'; DELETE FROM kv_call_log; --\"%@?";
    CallLog c = call("1", 1, hostile, secondsAgo(5), 1, hostile + std::string(5000, 'n'));
    c.wUid = "\xc3\x28 bad UTF-8";
    ASSERT_TRUE(store_.createCallLog(c));
    auto top = store_.queryTopOneRecord();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->wType, hostile);
    EXPECT_EQ(top->compositeName, hostile + std::string(5000, 'n'));
    EXPECT_EQ(top->wUid, "\xc3\x28 bad UTF-8");
    EXPECT_EQ(top->abUid, -1);
    EXPECT_EQ(top->abIdentifier, -1);
}

TEST_F(CallLogMgrTest, AFailedWriteReportsFailureAndLeavesNoHalfWrittenCall) {
    // The trigger aborts every detail insert, so the summary write for the same call must be
    // undone with it.
    ASSERT_TRUE(db_->executeUpdate(
        "CREATE TRIGGER refuse BEFORE INSERT ON kv_call_log_detail BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    CallLog c = call("1", 1, "addr", secondsAgo(5));
    LogCapture log;
    EXPECT_FALSE(store_.createCallLog(c));
    EXPECT_TRUE(log.contains("disk says no"));
    EXPECT_TRUE(store_.queryAllCallLogList().empty());
    EXPECT_EQ(c.pk, 0);
    EXPECT_EQ(c.countNum, 0);
    EXPECT_FALSE(db_->inTransaction());

    // The connection goes on working once the cause is gone.
    ASSERT_TRUE(db_->executeUpdate("DROP TRIGGER refuse"));
    EXPECT_TRUE(store_.createCallLog(c));
    // The failed attempt did not use up key 1.
    EXPECT_EQ(c.pk, 1);
}

// A batch is the server's missed calls, acknowledged once stored: stored
// whole, or not at all so that the server keeps them all.
TEST_F(CallLogMgrTest, ABatchIsStoredWholeOrNotAtAll) {
    ASSERT_TRUE(db_->executeUpdate(
        "CREATE TRIGGER refuse BEFORE INSERT ON kv_call_log WHEN NEW.phoneNumber = 'bad' BEGIN SELECT RAISE(ABORT, "
        "'refused'); END"));
    // Only the middle call is refused, yet no summary or detail row may remain and every call's pk
    // stays 0.
    std::vector<CallLog> calls = {call("1", 3, "addr", secondsAgo(30)), call("bad", 3, "addr", secondsAgo(20)),
                                  call("3", 3, "addr", secondsAgo(10))};
    LogCapture log;
    EXPECT_FALSE(store_.batchCreateCallLog(calls));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_TRUE(store_.queryAllCallLogList().empty());
    EXPECT_EQ(detailCount(), 0);
    for (const CallLog& c : calls) EXPECT_EQ(c.pk, 0);
    EXPECT_FALSE(db_->inTransaction());

    ASSERT_TRUE(db_->executeUpdate("DROP TRIGGER refuse"));
    EXPECT_TRUE(store_.batchCreateCallLog(calls));
    EXPECT_EQ(store_.queryAllCallLogList().size(), 3u);
    EXPECT_EQ(detailCount(), 3);
    // The rolled-back batch consumed no keys, so the retry numbers the rows 1 to 3.
    EXPECT_EQ(calls[2].pk, 3);
}

TEST_F(CallLogMgrTest, AStoreWithoutAnOpenDatabaseFailsQuietly) {
    // databaseWithPath only makes the handle and it is never opened: writes fail, reads are empty
    // and queryNextPk gives 1. A null database makes clearCallLog return false.
    auto closed = PVDatabase::databaseWithPath((home_.path() / "never-opened.dat").string());
    CallLogMgr store(closed);
    CallLog c = call("1", 1, "addr", secondsAgo(5));
    EXPECT_FALSE(store.createCallLog(c));
    EXPECT_TRUE(store.queryAllCallLogList().empty());
    EXPECT_EQ(store.queryNextPk(), 1);
    CallLogMgr none(nullptr);
    EXPECT_FALSE(none.clearCallLog());
}

TEST(CallLogTest, DisplayName) {
    // displayName prefers compositeName, then phoneNumber, treats an empty string as absent and
    // otherwise gives a fixed placeholder; a default CallLog is dated today with abUid -1.
    CallLog c;
    EXPECT_EQ(c.displayName(), "未知");
    c.phoneNumber = "";
    c.compositeName = "";
    EXPECT_EQ(c.displayName(), "未知");
    c.phoneNumber = "10086";
    EXPECT_EQ(c.displayName(), "10086");
    c.compositeName = "李四";
    EXPECT_EQ(c.displayName(), "李四");
    EXPECT_TRUE(isToday(*CallLog().startDate));
    EXPECT_EQ(CallLog().abUid, -1);
}

}  // namespace
}  // namespace pv
