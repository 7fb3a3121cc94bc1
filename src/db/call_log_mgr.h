// The call-log store: one summary row per run of like calls in kv_call_log,
// one row per call in kv_call_log_detail. Made for one task or kept by a
// screen; every store shares the application's one connection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/call_log.h"
#include "sqlite/pv_database.h"

namespace pv {

class CallLogMgr {
public:
    explicit CallLogMgr(std::shared_ptr<PVDatabase> appDb);

    // What "today" means to the merge rule; the wall clock unless set (tests).
    void setClock(std::function<Date()> now) { now_ = std::move(now); }

    // Stores one call by the merge rule in its own transaction and fills in
    // its pk, countNum and parentPk. False (and nothing stored) when a
    // statement failed.
    bool createCallLog(CallLog& callLog);
    // Stores the calls in order by the merge rule, all in one transaction:
    // every one of them, or none and false. Who acknowledges them elsewhere
    // (the account server's missed calls) does so only after true.
    bool batchCreateCallLog(std::vector<CallLog>& callLogs);

    // The merge rule: a call folds into the newest summary row when the
    // number, type and account type match and the call is from today;
    // otherwise it starts a new summary row. Either way it gets a detail row.
    bool addCallLog(CallLog& callLog);
    bool insertCallLog(const CallLog& callLog);
    bool insertCallLogDetail(const CallLog& callLog);
    bool updateCallLog(const CallLog& callLog);

    bool clearCallLog();
    // Drops the summary rows of one account type; their detail rows stay.
    bool clearCallLogBy(const std::optional<std::string>& wType);

    // The next summary key: one more than the highest ever assigned, else 1.
    int queryNextPk();
    // Newest first; type 0 lists every type.
    std::vector<CallLog> queryAllCallLogListByType(int type);
    std::vector<CallLog> queryAllCallLogList();
    std::optional<CallLog> queryTopOneRecord();
    std::vector<CallLog> queryCallLogDetailListByParentPk(int parentPk);
    // The first summary row for the number.
    std::optional<CallLog> queryCallLogDetailListByLineNumber(const std::string& lineNumber);

    const std::shared_ptr<PVDatabase>& appDb() const { return appDb_; }
    void setAppDb(std::shared_ptr<PVDatabase> appDb) { appDb_ = std::move(appDb); }

private:
    std::shared_ptr<PVDatabase> appDb_;
    std::function<Date()> now_;
    std::map<int, std::size_t> lastListCounts_;  // by type (0: all), the rows the last list read had
};

}  // namespace pv
