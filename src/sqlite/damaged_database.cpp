#include "sqlite/damaged_database.h"

#include <sqlite3.h>

#include "core/log.h"

namespace pv {

bool isDatabaseDamageCode(int code) {
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

std::optional<std::string> databaseDamage(PVDatabase& db) {
    if (!db.sqliteHandle()) return std::nullopt;
    // The quick check reads every page: a truncated file or a torn page
    // shows here rather than as a lost record later.
    auto check = db.executeQuery("PRAGMA quick_check");
    const auto failure = [&]() -> std::optional<std::string> {
        if (isDatabaseDamageCode(db.lastErrorCode())) return db.lastErrorMessage();
        return std::nullopt;
    };
    if (!check) return failure();
    if (!check->next()) return failure();
    const std::optional<std::string> verdict = check->stringForColumnIndex(0);
    check->close();
    if (verdict == "ok") return std::nullopt;
    return verdict.value_or("the integrity check failed");
}

namespace {

std::optional<std::filesystem::path> moveWithJournals(const Paths::SetAsideLock& held,
                                                      const std::filesystem::path& file, std::string_view suffix,
                                                      std::string* why) {
    return Paths::setAside(held, file, suffix, {"-journal", "-wal", "-shm"}, why);
}

}  // namespace

std::optional<std::filesystem::path> setDatabaseAside(const std::filesystem::path& file, std::string_view suffix,
                                                      std::string* why) {
    const Paths::SetAsideLock lock(file.parent_path());
    return moveWithJournals(lock, file, suffix, why);
}

DamagedDatabase keepDamagedDatabaseAside(const std::filesystem::path& file,
                                         const std::optional<Paths::FileIdentity>& found, std::string_view what,
                                         std::filesystem::path* keptAs) {
    // Two openers that found the same file damaged take turns here; the
    // second finds the first one's new file at the path and leaves it alone.
    const Paths::SetAsideLock lock(file.parent_path());
    if (!found || Paths::identityOf(file) != found) {
        log::writef(log::Level::Warning, "%s is no longer the file found damaged; the file there now is opened",
                    file.c_str());
        return DamagedDatabase::Replaced;
    }
    std::string why;
    const auto aside = moveWithJournals(lock, file, ".damaged", &why);
    if (!aside) {
        log::writef(log::Level::Error, "%s is damaged and cannot be moved aside (%s)", file.c_str(), why.c_str());
        return DamagedDatabase::LeftInPlace;
    }
    log::writef(log::Level::Warning, "%s was damaged; it is kept as %s and a new %.*s is made", file.c_str(),
                aside->c_str(), static_cast<int>(what.size()), what.data());
    if (keptAs) *keptAs = *aside;
    return DamagedDatabase::KeptAside;
}

DamagedDatabase setAsideIfDamaged(PVDatabase& db, std::string_view what, std::optional<std::string> knownDamage,
                                  std::filesystem::path* keptAs) {
    const auto damage = knownDamage ? std::move(knownDamage) : databaseDamage(db);
    if (!damage || !db.databasePath()) return DamagedDatabase::Whole;
    const std::filesystem::path file = *db.databasePath();
    log::writef(log::Level::Error, "%s is damaged: %s", file.c_str(), damage->c_str());
    // The file and its journals go aside as they were found: the last
    // connection's close would otherwise play the WAL into the file and
    // delete it.
    if (db.sqliteHandle()) sqlite3_db_config(db.sqliteHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db.close();
    return keepDamagedDatabaseAside(file, db.openedFile(), what, keptAs);
}

}  // namespace pv
