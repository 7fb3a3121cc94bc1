#include "db/init_database.h"

#include <utility>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "sqlite/damaged_database.h"

namespace pv {

namespace {

constexpr const char* kDatabaseFileName = "Parlavox.dat";

const std::pair<const char*, const char*> kTables[] = {
    {"ab_register_status",
     "CREATE TABLE ab_register_status (  phoneNumber VARCHAR(48) NOT NULL, abUid INTEGER, abIdentifier INTEGER, "
     "kvId INTEGER, linenumber VARCHAR(48), compositeName VARCHAR(100), CONSTRAINT PK_AB_REGISTER_STATUS PRIMARY "
     "KEY (phoneNumber, abUid) );"},
    {"community_buddy",
     "CREATE TABLE community_buddy (wUid VARCHAR(48) NOT NULL, wType VARCHAR(48) NOT NULL, abUid INTEGER NOT NULL, "
     "name VARCHAR(48), screenName VARCHAR(48), profileImageUrl VARCHAR(500), buddyInfo text, kvId INTEGER, "
     "linenumber VARCHAR(48), isSupportPush INTEGER, CONSTRAINT PK_COMMUNITY_BUDDY PRIMARY KEY (wUid, wType, "
     "abUid));"},
    {"kv_call_log",
     "CREATE TABLE kv_call_log (pk INTEGER NOT NULL CONSTRAINT PK_KV_CALL_LOG PRIMARY KEY AUTOINCREMENT, "
     "phoneNumber VARCHAR(48), compositeName VARCHAR(100), type INTEGER, startDate REAL, duration INTEGER, wUid "
     "VARCHAR(48), wType VARCHAR(48), abUid INTEGER, abIdentifier INTEGER, countNum INTEGER);"},
    {"kv_call_log_detail",
     "CREATE TABLE kv_call_log_detail (pk INTEGER NOT NULL CONSTRAINT PK_KV_CALL_LOG PRIMARY KEY AUTOINCREMENT, "
     "parentPk INTEGER, phoneNumber VARCHAR(48), compositeName VARCHAR(100), type INTEGER, startDate REAL, "
     "duration INTEGER, wUid VARCHAR(48), wType VARCHAR(48), abUid INTEGER, abIdentifier INTEGER);"},
};

// The call log is listed newest first and its newest row is read before
// every call is stored: without these each of those reads scans and sorts
// the whole table. Made on every open when missing, so files from before
// them gain them; a table of another shape only goes without.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS kv_call_log_by_start_date ON kv_call_log (startDate)",
    "CREATE INDEX IF NOT EXISTS kv_call_log_detail_by_parent ON kv_call_log_detail (parentPk, startDate)",
};

}  // namespace

std::filesystem::path InitDatabase::databasePath() { return Paths::documents() / kDatabaseFileName; }

namespace {

// Opened when it can be; unopened otherwise, and every statement then fails.
std::shared_ptr<PVDatabase> openConnection() {
    auto db = PVDatabase::databaseWithPath(InitDatabase::databasePath().string());
    // A failing statement names itself and the file in the log.
    db->setLogsErrors(true);
    db->open();
    return db;
}

// A damaged store would drop every call record from now on: it goes aside,
// kept whole, and a new one takes its place.
std::shared_ptr<PVDatabase> replaceIfDamaged(std::shared_ptr<PVDatabase> db) {
    switch (setAsideIfDamaged(*db, "store")) {
    case DamagedDatabase::Whole: return db;
    case DamagedDatabase::KeptAside:
    case DamagedDatabase::Replaced: return openConnection();
    case DamagedDatabase::LeftInPlace: break;
    }
    log::writef(log::Level::Error, "%s is used as it is", InitDatabase::databasePath().c_str());
    return openConnection();
}

}  // namespace

std::shared_ptr<PVDatabase> InitDatabase::openApplicationDatabase() {
    // The library does not create folders; Documents may not exist yet on a fresh home.
    Paths::ensureDirectory(Paths::documents());
    auto db = openConnection();
    if (db->sqliteHandle()) db = replaceIfDamaged(std::move(db));
    if (!db->sqliteHandle()) {
        log::error("Failed to open database.");
        return db;
    }
    db->setShouldCacheStatements(true);
    initParlavoxDataBase(*db);
    return db;
}

std::string InitDatabase::queryExistTables(PVDatabase& db) {
    std::string tables;
    auto rs = db.executeQuery("select name from sqlite_master where type='table'");
    if (!rs) return tables;
    while (rs->next()) {
        tables += ',';
        tables += rs->stringForColumn("name").value_or("");
        tables += ',';
    }
    return tables;
}

bool InitDatabase::initParlavoxDataBase(PVDatabase& db) {
    const std::string existing = queryExistTables(db);
    std::vector<const char*> statements;
    for (const auto& [name, create] : kTables) {
        if (existing.find(std::string(",") + name + ",") == std::string::npos) statements.push_back(create);
    }
    // Each CREATE stands on its own: one that fails is logged and the next
    // still runs; a table still missing is created at the next launch.
    const bool began = db.beginTransaction();
    bool ok = began;
    for (const char* create : statements) ok = db.executeUpdate(create) && ok;
    for (const char* index : kIndexes) db.executeUpdate(index);
    if (began && !db.commit()) {
        db.rollback();
        return false;
    }
    return ok;
}

}  // namespace pv
