/*
 * Reads and writes the rows of ab_register_status through a shared PVDatabase handle. Every method
 * first checks that handle and answers false, an empty list or nothing when it is null. Writing a
 * whole list deletes every row and then inserts each one inside writeEachInOneTransaction. Lookups
 * read only the first matching row through readFirst, and readStatus maps each column by name.
 * onlineStatus is never read from or written to the table.
 */
#include "db/ab_mgr.h"

#include "db/gateway_number.h"
#include "sqlite/store_transaction.h"

namespace pv {

namespace {

// Columns are found by name on every row. onlineStatus keeps its default of false.
ABRegisterStatus readStatus(PVResultSet& rs) {
    ABRegisterStatus s;
    s.kvId = rs.intForColumn("kvId");
    s.abUid = rs.intForColumn("abUid");
    s.abIdentifier = rs.intForColumn("abIdentifier");
    s.linenumber = rs.stringForColumn("linenumber");
    s.phoneNumber = rs.stringForColumn("phoneNumber");
    s.compositeName = rs.stringForColumn("compositeName");
    return s;
}

// A null result set or one with no rows gives nothing. Only the first row is read, even when
// several match.
std::optional<ABRegisterStatus> readFirst(std::unique_ptr<PVResultSet> rs) {
    if (!rs || !rs->next()) return std::nullopt;
    return readStatus(*rs);
}

}  // namespace

ABMgr::ABMgr(std::shared_ptr<PVDatabase> appDb) : appDb_(std::move(appDb)) {}

bool ABMgr::insertABRegisterStatusList(const std::vector<ABRegisterStatus>& list) {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_, [&] {
        // The delete's result seeds ok, so a refused delete also makes the answer false, but the
        // inserts still run.
        bool ok = appDb_->executeUpdate("delete from ab_register_status");
        // The insert comes before "&& ok" so that every row is tried after a failure; written the
        // other way round, the first refusal would skip the rest.
        for (const auto& s : list) ok = insertABRegisterStatus(s) && ok;
        return ok;
    });
}

bool ABMgr::insertABRegisterStatus(const ABRegisterStatus& s) {
    if (!appDb_) return false;
    return appDb_->executeUpdate(
        "INSERT INTO ab_register_status (phoneNumber,abUid,abIdentifier,kvId,linenumber,compositeName) VALUES "
        "(?,?,?,?,?,?) ",
        s.phoneNumber, s.abUid, s.abIdentifier, s.kvId, s.linenumber, s.compositeName);
}

bool ABMgr::clearABRegisterStatus() {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_, [&] { return appDb_->executeUpdate("delete from ab_register_status"); });
}

std::vector<ABRegisterStatus> ABMgr::queryABRegisterStatusList() {
    std::vector<ABRegisterStatus> list;
    if (!appDb_) return list;
    auto rs = appDb_->executeQuery("select * from ab_register_status");
    if (!rs) return list;
    while (rs->next()) list.push_back(readStatus(*rs));
    return list;
}

std::optional<ABRegisterStatus> ABMgr::queryABRegisterStatusByLineNumber(const std::string& lineNumber) {
    if (!appDb_) return std::nullopt;
    // The line number is matched as given or as gatewayNumber turns it. With no order clause,
    // SQLite picks which of several matches comes first.
    return readFirst(appDb_->executeQuery("select * from ab_register_status where linenumber = ? or linenumber = ? ",
                                          lineNumber, gatewayNumber(lineNumber)));
}

std::optional<ABRegisterStatus> ABMgr::queryABRegisterStatusByPhoneNumber(const std::string& number) {
    if (!appDb_) return std::nullopt;
    // The same number is bound to both placeholders, so a match in either column qualifies.
    return readFirst(appDb_->executeQuery(
        "select * from ab_register_status where phoneNumber = ? or linenumber = ? ", number, number));
}

}  // namespace pv
