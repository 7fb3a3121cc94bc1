/*
 * Stores calls as a summary row in kv_call_log plus one detail row per call in kv_call_log_detail.
 * addCallLog folds a call into the newest summary when its number, type and wType match and its
 * start date is today; otherwise it starts a new summary under the next key from sqlite_sequence.
 * createCallLog and batchCreateCallLog wrap this in writeAllOrNothing and put the keys back on
 * failure. Reads map columns through CallLogColumns.
 */
#include "db/call_log_mgr.h"

#include "sqlite/store_transaction.h"
#include "foundation/extensions/date_utilities.h"

namespace pv {

namespace {

// Where each field's column is, looked up by name once per result set
// rather than once per row.
struct CallLogColumns {
    // countNum is looked up only for summaries, since insertCallLogDetail writes no such column.
    // The -1 is never read because read skips countNum when summary is false.
    CallLogColumns(PVResultSet& rs, bool summary)
        : pk(rs.columnIndexForName("pk")),
          phoneNumber(rs.columnIndexForName("phoneNumber")),
          compositeName(rs.columnIndexForName("compositeName")),
          type(rs.columnIndexForName("type")),
          startDate(rs.columnIndexForName("startDate")),
          duration(rs.columnIndexForName("duration")),
          wUid(rs.columnIndexForName("wUid")),
          wType(rs.columnIndexForName("wType")),
          abUid(rs.columnIndexForName("abUid")),
          abIdentifier(rs.columnIndexForName("abIdentifier")),
          countNum(summary ? rs.columnIndexForName("countNum") : -1),
          summary(summary) {}

    // parentPk and profileImageUrl are never filled here, so a detail row read back carries its
    // own key in pk.
    CallLog read(const PVResultSet& rs) const {
        CallLog log;
        log.pk = rs.intForColumnIndex(pk);
        log.phoneNumber = rs.stringForColumnIndex(phoneNumber);
        log.compositeName = rs.stringForColumnIndex(compositeName);
        log.type = rs.intForColumnIndex(type);
        log.startDate = rs.dateForColumnIndex(startDate);
        log.duration = rs.longForColumnIndex(duration);
        log.wUid = rs.stringForColumnIndex(wUid);
        log.wType = rs.stringForColumnIndex(wType);
        log.abUid = rs.intForColumnIndex(abUid);
        log.abIdentifier = rs.intForColumnIndex(abIdentifier);
        if (summary) log.countNum = rs.intForColumnIndex(countNum);
        return log;
    }

    const int pk, phoneNumber, compositeName, type, startDate, duration, wUid, wType, abUid, abIdentifier, countNum;
    const bool summary;
};

// expected: how many rows the caller guesses, so that a long list is not
// copied and faulted in again each time its vector doubles.
std::vector<CallLog> readAll(std::unique_ptr<PVResultSet> rs, bool summary, std::size_t expected = 0) {
    std::vector<CallLog> logs;
    if (!rs) return logs;
    // With the default of 0, reserve does nothing and the vector grows as usual.
    logs.reserve(expected);
    const CallLogColumns columns(*rs, summary);
    while (rs->next()) logs.push_back(columns.read(*rs));
    return logs;
}

std::optional<CallLog> readFirst(std::unique_ptr<PVResultSet> rs, bool summary) {
    if (!rs || !rs->next()) return std::nullopt;
    return CallLogColumns(*rs, summary).read(*rs);
}

// Two absent values do not count as the same, so a call with no number or no wType never folds
// into a summary.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

}  // namespace

CallLogMgr::CallLogMgr(std::shared_ptr<PVDatabase> appDb) : appDb_(std::move(appDb)) {}

bool CallLogMgr::createCallLog(CallLog& callLog) {
    if (!appDb_) return false;
    // Holds the values of the three fields addCallLog overwrites, so they can be put back.
    const CallLog before = callLog;
    const bool ok = writeAllOrNothing(*appDb_, [&] { return addCallLog(callLog); });
    if (!ok) {
        // Nothing was stored: the row keeps the keys it came with.
        callLog.pk = before.pk;
        callLog.parentPk = before.parentPk;
        callLog.countNum = before.countNum;
    }
    return ok;
}

bool CallLogMgr::batchCreateCallLog(std::vector<CallLog>& callLogs) {
    if (!appDb_) return false;
    // A whole copy is needed: rows before the one that failed were already given keys.
    const std::vector<CallLog> before = callLogs;
    const bool ok = writeAllOrNothing(*appDb_, [&] {
        for (CallLog& log : callLogs)
            if (!addCallLog(log)) return false;
        return true;
    });
    // Nothing was stored: every row keeps the keys it came with.
    if (!ok) callLogs = before;
    return ok;
}

bool CallLogMgr::addCallLog(CallLog& callLog) {
    // Only the newest summary by startDate can absorb the call. For calls A, B, A in that order,
    // the second A starts a new row because the newest summary is B.
    const std::optional<CallLog> top = queryTopOneRecord();
    const bool folds = top && sameText(top->phoneNumber, callLog.phoneNumber) && top->type == callLog.type &&
                       callLog.startDate && isEqualToDateIgnoringTime(*callLog.startDate, now_ ? now_() : dateNow()) &&
                       sameText(top->wType, callLog.wType);
    if (folds) {
        // Folding reuses the summary's key and raises its count, for example from 3 to 4.
        // updateCallLog then overwrites the summary's name, date and duration with this call's.
        callLog.pk = top->pk;
        callLog.countNum = top->countNum + 1;
        // The detail row is written only after the summary is updated, so it never points at a
        // summary that was not updated.
        if (!updateCallLog(callLog)) return false;
        callLog.parentPk = top->pk;
        return insertCallLogDetail(callLog);
    }
    // For example, a sequence value of 7 gives 8. The key is then inserted explicitly, so it
    // matches what queryNextPk reported.
    const int pk = queryNextPk();
    callLog.pk = pk;
    callLog.countNum = 1;
    if (!insertCallLog(callLog)) return false;
    callLog.parentPk = pk;
    return insertCallLogDetail(callLog);
}

bool CallLogMgr::insertCallLog(const CallLog& c) {
    if (!appDb_) return false;
    return appDb_->executeUpdate(
        "INSERT INTO kv_call_log (pk, phoneNumber, compositeName, type, startDate, duration, wUid, wType, abUid, "
        "abIdentifier, countNum) VALUES (?,?,?,?,?,?,?,?,?,?,?) ",
        c.pk, c.phoneNumber, c.compositeName, c.type, c.startDate, c.duration, c.wUid, c.wType, c.abUid,
        c.abIdentifier, c.countNum);
}

bool CallLogMgr::insertCallLogDetail(const CallLog& c) {
    if (!appDb_) return false;
    return appDb_->executeUpdate(
        "INSERT INTO kv_call_log_detail (parentPk, phoneNumber, compositeName, type, startDate, duration, wUid, "
        "wType, abUid, abIdentifier) VALUES (?,?,?,?,?,?,?,?,?,?) ",
        c.parentPk, c.phoneNumber, c.compositeName, c.type, c.startDate, c.duration, c.wUid, c.wType, c.abUid,
        c.abIdentifier);
}

bool CallLogMgr::updateCallLog(const CallLog& c) {
    if (!appDb_) return false;
    return appDb_->executeUpdate(
        "UPDATE kv_call_log set compositeName = ?, startDate = ? , duration = ? , countNum = ?where pk = ? ",
        c.compositeName, c.startDate, c.duration, c.countNum, c.pk);
}

bool CallLogMgr::clearCallLog() {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_, [&] {
        // Both deletes run even when the first one fails, and the answer is false if either
        // failed.
        const bool summaries = appDb_->executeUpdate("delete from kv_call_log");
        const bool details = appDb_->executeUpdate("delete from kv_call_log_detail");
        return summaries && details;
    });
}

bool CallLogMgr::clearCallLogBy(const std::optional<std::string>& wType) {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_,
                                     [&] { return appDb_->executeUpdate("delete from kv_call_log where wType = ?", wType); });
}

int CallLogMgr::queryNextPk() {
    if (!appDb_) return 1;
    auto rs = appDb_->executeQuery("SELECT seq+1 next_pk FROM sqlite_sequence where name = 'kv_call_log'");
    // With no sequence row yet (nothing ever inserted), the first key is 1.
    if (!rs || !rs->next()) return 1;
    return rs->intForColumn("next_pk");
}

std::vector<CallLog> CallLogMgr::queryAllCallLogListByType(int type) {
    if (!appDb_) return {};
    // A list changes little between reads: the last one's length is the
    // best guess of the next.
    std::size_t& lastCount = lastListCounts_[type];
    std::vector<CallLog> logs =
        type == 0 ? readAll(appDb_->executeQuery("select * from kv_call_log order by startDate desc"), true, lastCount)
                  : readAll(appDb_->executeQuery("select * from kv_call_log where type = ? order by startDate desc", type),
                            true, lastCount);
    // Stored through the reference, so the next read of this type reserves this many rows.
    lastCount = logs.size();
    return logs;
}

std::vector<CallLog> CallLogMgr::queryAllCallLogList() { return queryAllCallLogListByType(0); }

std::optional<CallLog> CallLogMgr::queryTopOneRecord() {
    if (!appDb_) return std::nullopt;
    // The newest summary by startDate; addCallLog compares each new call with it.
    return readFirst(appDb_->executeQuery("select * from kv_call_log order by startDate desc limit 1"), true);
}

std::vector<CallLog> CallLogMgr::queryCallLogDetailListByParentPk(int parentPk) {
    if (!appDb_) return {};
    // Read as details, so countNum stays 0 on every row returned.
    return readAll(
        appDb_->executeQuery("select * from kv_call_log_detail where parentPk = ? order by startDate desc", parentPk),
        false);
}

std::optional<CallLog> CallLogMgr::queryCallLogDetailListByLineNumber(const std::string& lineNumber) {
    if (!appDb_) return std::nullopt;
    // Reads one summary row of kv_call_log whose phone number is the one given, not a detail row.
    // With no order clause, SQLite picks which of several comes first.
    return readFirst(appDb_->executeQuery("select * from kv_call_log where phoneNumber = ?  limit 1", lineNumber),
                     true);
}

}  // namespace pv
