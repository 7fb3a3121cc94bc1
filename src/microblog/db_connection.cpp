#include "microblog/db_connection.h"

#include <sqlite3.h>

#include <map>
#include <optional>

#include "core/log.h"
#include "core/paths.h"
#include "platform/services/user_defaults.h"
#include "sqlite/damaged_database.h"
#include "sqlite/foreign_schema.h"
#include "sqlite/pv_database.h"

namespace pv {

namespace {

struct Shared {
    std::shared_ptr<PVDatabase> db;
    std::map<std::string, std::shared_ptr<Statement>> kept;
};

Shared& shared() {
    static Shared s;
    return s;
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  userId TEXT PRIMARY KEY NOT NULL, screenName TEXT, name TEXT, province TEXT, city TEXT, location TEXT,
  description TEXT, url TEXT, profileImageUrl TEXT, domain TEXT, gender INTEGER, followersCount INTEGER,
  friendsCount INTEGER, statusesCount INTEGER, favoritesCount INTEGER, createdAt INTEGER, following INTEGER,
  verified INTEGER, allowAllActMsg INTEGER, geoEnabled INTEGER);
CREATE INDEX IF NOT EXISTS users_screenName ON users (screenName);
CREATE TABLE IF NOT EXISTS statuses (
  statusId INTEGER PRIMARY KEY NOT NULL, createdAt INTEGER, text TEXT, source TEXT, sourceUrl TEXT,
  favorited INTEGER, truncated INTEGER, latitude REAL, longitude REAL, inReplyToStatusId INTEGER,
  inReplyToUserId INTEGER, inReplyToScreenName TEXT, thumbnailPic TEXT, bmiddlePic TEXT, originalPic TEXT,
  userId INTEGER, commentsCount INTEGER, retweetsCount INTEGER, retweetedStatusId INTEGER, unread INTEGER,
  hasReply INTEGER);
CREATE TABLE IF NOT EXISTS drafts (
  draftId TEXT PRIMARY KEY NOT NULL, draftType INTEGER, draftStatus INTEGER, statusId INTEGER, commentId INTEGER,
  recipientedId INTEGER, commentOrRetweet INTEGER, createdAt INTEGER, text TEXT, latitude REAL, longitude REAL,
  attachment BLOB);
CREATE TABLE IF NOT EXISTS timeline (statusId INTEGER PRIMARY KEY NOT NULL, type INTEGER);
CREATE TABLE IF NOT EXISTS favorites (statusId INTEGER PRIMARY KEY NOT NULL);
CREATE TABLE IF NOT EXISTS mentions (statusId INTEGER PRIMARY KEY NOT NULL);
CREATE TABLE IF NOT EXISTS comments (
  commentId INTEGER PRIMARY KEY NOT NULL, statusId INTEGER, createdAt INTEGER, text TEXT, source TEXT,
  sourceUrl TEXT, favorited INTEGER, truncated INTEGER, userId INTEGER, replyCommentId INTEGER);
CREATE TABLE IF NOT EXISTS userComments (commentId INTEGER PRIMARY KEY NOT NULL, userId INTEGER);
CREATE TABLE IF NOT EXISTS directMessages (
  directMessageId INTEGER PRIMARY KEY NOT NULL, text TEXT, senderId INTEGER, recipientId INTEGER,
  createdAt INTEGER, senderScreenName TEXT, recipientScreenName TEXT);
)sql";

constexpr const char* kDeleteMessageCacheSql =
    "BEGIN;DELETE FROM timeline;DELETE FROM favorites;DELETE FROM drafts;DELETE FROM userComments;"
    "DELETE FROM comments;DELETE FROM mentions;DELETE FROM statuses;DELETE FROM directMessages;"
    "DELETE FROM users;COMMIT;VACUUM;";
constexpr const char* kOptimizeSql = "VACUUM; ANALYZE";

bool runScript(sqlite3* db, const char* sql, const char* failure) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    log::error(std::string(failure) + " (" + (error ? error : sqlite3_errmsg(db)) + ")");
    sqlite3_free(error);
    return false;
}

}  // namespace

const char* DBConnection::schemaScript() { return kSchema; }

std::filesystem::path DBConnection::path() { return Paths::documents() / kFileName; }

std::shared_ptr<PVDatabase> DBConnection::openDatabase(const std::string& fileName) {
    Paths::ensureDirectory(Paths::documents());
    auto db = PVDatabase::databaseWithPath((Paths::documents() / fileName).string());
    if (!db->open()) {
        log::error("Failed to open database. (" + db->lastErrorMessage() + ")");
        db->close();
        return nullptr;
    }
    return db;
}

namespace {

struct OpenedCache {
    std::shared_ptr<PVDatabase> db;  // none when it could not be opened as it must be
    bool damaged = false;            // ...because the file itself is damaged
    std::optional<Paths::FileIdentity> file;  // the one found damaged
};

// What the schema makes: another program's database at the cache's name
// holds something else.
const StoreSchema& cacheSchema() {
    static const StoreSchema schema{{{"users", {}},
                                     {"statuses", {}},
                                     {"drafts", {}},
                                     {"timeline", {}},
                                     {"favorites", {}},
                                     {"mentions", {}},
                                     {"comments", {}},
                                     {"userComments", {}},
                                     {"directMessages", {}}},
                                    {"users_screenName"}};
    return schema;
}

// The cache as it must be to take writes: opened for writing, our tables in
// it, and every page whole (damage inside a page shows nowhere else until
// data is lost).
OpenedCache openSoundCache() {
    auto db = DBConnection::openDatabase(DBConnection::kFileName);
    if (!db) return {};
    // SQLite keeps a file it could not open for writing read-only for as
    // long as the handle lives, and the models keep statements on the
    // handle: the cache is not used until it can be written.
    if (db->openedReadOnly()) {
        log::error("weibo.sqlite cannot be written: the cache is not used now");
        db->close();
        return {};
    }
    std::optional<std::string> damage;
    const SchemaLook look = lookForForeignSchema(*db, cacheSchema());
    if (look.foreign) {
        log::error("weibo.sqlite is not the microblog cache (" + *look.foreign + "): it is left as it is and not used");
        db->close();
        return {};
    }
    if (!look.read || !runScript(db->sqliteHandle(), kSchema, "Failed to create the cache tables")) {
        if (isDatabaseDamageCode(db->lastErrorCode())) damage = db->lastErrorMessage();
    } else {
        auto check = db->executeQuery("PRAGMA integrity_check");
        const auto verdict = check && check->next() ? check->stringForColumnIndex(0) : std::nullopt;
        if (check) check->close();
        if (verdict == "ok") return {std::move(db), false, {}};
        damage = verdict.value_or(db->lastErrorMessage());
    }
    if (damage) log::error("weibo.sqlite is damaged: " + *damage);
    db->close();
    return {nullptr, damage.has_value(), db->openedFile()};
}

}  // namespace

sqlite3* DBConnection::getSharedDatabase() {
    Shared& s = shared();
    if (!s.db) {
        auto opened = openSoundCache();
        if (opened.damaged) {
            // The call that found the damage goes on with a new cache; the
            // old one goes aside with its journals, so the new one starts
            // clean and nothing of the old one is lost. One that cannot be
            // moved stays, and the cache is not used.
            if (keepDamagedDatabaseAside(DBConnection::path(), opened.file, "cache") == DamagedDatabase::LeftInPlace)
                return nullptr;
            opened = openSoundCache();
        }
        if (!opened.db) return nullptr;
        s.db = std::move(opened.db);
    }
    return s.db->sqliteHandle();
}

void DBConnection::createEditableCopyOfDatabaseIfNeeded(bool force) {
    std::error_code ec;
    if (force) std::filesystem::remove(path(), ec);
    if (std::filesystem::exists(path(), ec)) return;
    // Through the one SQLite layer: the new file is the user's alone.
    auto db = openDatabase(kFileName);
    if (!db || !runScript(db->sqliteHandle(), kSchema, "Failed to create writable database file")) {
        if (db) db->close();
        std::filesystem::remove(path(), ec);
        return;
    }
    db->close();
}

void DBConnection::deleteMessageCache() {
    if (sqlite3* db = getSharedDatabase()) runScript(db, kDeleteMessageCacheSql, "Error: failed to cleanup chache");
}

void DBConnection::closeDatabase() {
    Shared& s = shared();
    if (!s.db) return;
    auto& defaults = UserDefaults::standard();
    const auto n = defaults.integerForKey("launchCount");
    log::info("launchCount " + std::to_string(n));
    if (n < 1) {
        log::info("Optimize database...");
        runScript(s.db->sqliteHandle(), kOptimizeSql, "Error: failed to cleanup chache");
        defaults.setObject("launchCount", 50);
    } else {
        defaults.setObject("launchCount", static_cast<long long>(n - 1));
    }
    defaults.synchronize();
    // Kept statements belong to this handle and go with it.
    s.kept.clear();
    s.db->close();
    s.db.reset();
}

void DBConnection::beginTransaction() {
    if (sqlite3* db = getSharedDatabase()) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
}

void DBConnection::commitTransaction() {
    if (sqlite3* db = getSharedDatabase()) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

std::shared_ptr<Statement> DBConnection::statementWithQuery(const char* sql) {
    return Statement::statementWithDB(getSharedDatabase(), sql);
}

Statement& DBConnection::keptStatement(const char* sql) {
    Shared& s = shared();
    sqlite3* db = getSharedDatabase();
    auto& slot = s.kept[sql];
    if (!slot) slot = Statement::statementWithDB(db, sql);
    // An empty statement made while no handle was open is tried again next time.
    if (!slot->isPrepared() && db) slot = Statement::statementWithDB(db, sql);
    return *slot;
}

void DBConnection::alert() {
    Shared& s = shared();
    if (s.db) log::error("weibo.sqlite: " + s.db->lastErrorMessage());
}

}  // namespace pv
