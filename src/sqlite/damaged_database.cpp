#include "sqlite/damaged_database.h"

#include <sqlite3.h>

#include "core/paths.h"

namespace pv {

namespace {

bool isDamageCode(int code) {
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

}  // namespace

std::optional<std::string> databaseDamage(PVDatabase& db) {
    if (!db.sqliteHandle()) return std::nullopt;
    // The quick check reads every page: a truncated file or a torn page
    // shows here rather than as a lost call record later.
    auto check = db.executeQuery("PRAGMA quick_check");
    if (!check) return isDamageCode(db.lastErrorCode()) ? std::optional(db.lastErrorMessage()) : std::nullopt;
    if (!check->next()) return isDamageCode(db.lastErrorCode()) ? std::optional(db.lastErrorMessage()) : std::nullopt;
    const std::optional<std::string> verdict = check->stringForColumnIndex(0);
    check->close();
    if (verdict == "ok") return std::nullopt;
    return verdict.value_or("the integrity check failed");
}

std::optional<std::filesystem::path> setDatabaseAside(const std::filesystem::path& file, std::string_view suffix) {
    const auto aside = Paths::setAside(file, suffix);
    if (!aside) return std::nullopt;
    // A journal left beside a new file would be played into it.
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        std::error_code ec;
        const std::filesystem::path from = file.string() + companion;
        if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, aside->string() + companion, ec);
    }
    return aside;
}

}  // namespace pv
