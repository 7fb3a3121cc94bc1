/*
 * Helpers over a PVDatabase that answer single values, schema questions and whether SQL text
 * prepares. The typed single-value queries all go through one template that runs executeQuery,
 * reads column 0 of the first row and closes the set at once. Closing resets the statement and
 * tells the connection the set is gone. Any failure or missing row answers the given empty value
 * instead of an error. validateSQL alone calls SQLite directly: it marks the connection in use
 * around its own busy-retry loop and finalizes the statement without running it.
 */
#include "sqlite/pv_database_additions.h"

#include <sqlite3.h>
#include <unistd.h>

#include "core/text.h"

namespace pv {

namespace {

// Runs the query and hands the first row to read; the empty answer when no row comes.
template <class T, class Read>
T firstColumn(PVDatabase& db, std::string_view sql, const Array& args, T empty, Read read) {
    auto rs = db.executeQuery(sql, args);
    // A failed query (nullptr) and a query with no row both answer empty; when next() finds no row
    // it has already closed the set itself.
    if (!rs || !rs->next()) return empty;
    T value = read(*rs);
    // Only the first row is stepped. Closing here resets the statement, which may be a cached one,
    // so the next caller can reuse it, and tells the connection through resultSetDidClose.
    rs->close();
    return value;
}

}  // namespace

// The string, data and date helpers answer nullopt both for no row and for a NULL in column 0,
// because their getters treat a NULL column as unusable.
std::optional<std::string> stringForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<std::optional<std::string>>(db, sql, args, std::nullopt,
                                                   [](PVResultSet& rs) { return rs.stringForColumnIndex(0); });
}

// The numeric helpers cannot tell no row from a row holding 0 or NULL: SQLite reads NULL as 0 in
// every case.
int intForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<int>(db, sql, args, 0, [](PVResultSet& rs) { return rs.intForColumnIndex(0); });
}

long longForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<long>(db, sql, args, 0L, [](PVResultSet& rs) { return rs.longForColumnIndex(0); });
}

// Read as an int and compared with zero, so a stored 2 answers true.
bool boolForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<bool>(db, sql, args, false, [](PVResultSet& rs) { return rs.boolForColumnIndex(0); });
}

double doubleForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<double>(db, sql, args, 0.0, [](PVResultSet& rs) { return rs.doubleForColumnIndex(0); });
}

std::optional<Data> dataForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<std::optional<Data>>(db, sql, args, std::nullopt,
                                            [](PVResultSet& rs) { return rs.dataForColumnIndex(0); });
}

std::optional<Date> dateForQuery(PVDatabase& db, std::string_view sql, const Array& args) {
    return firstColumn<std::optional<Date>>(db, sql, args, std::nullopt,
                                            [](PVResultSet& rs) { return rs.dateForColumnIndex(0); });
}

bool tableExists(PVDatabase& db, std::string_view tableName) {
    // Both sides are lowered, so the name matches whatever case the table was created with; only
    // objects of type 'table' count, not views.
    auto rs = db.executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                              text::lowercased(tableName));
    if (!rs) return false;
    // Taken before close: the set is closed either way, and a second close on a set that next()
    // already closed does nothing more.
    const bool found = rs->next();
    rs->close();
    return found;
}

std::unique_ptr<PVResultSet> getSchema(PVDatabase& db) {
    // Temporary objects come from sqlite_temp_master; names starting with sqlite_ are left out.
    // Type descending lists a table's view, trigger, table and index rows in that order.
    return db.executeQuery(
        "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM "
        "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::unique_ptr<PVResultSet> getTableSchema(PVDatabase& db, std::string_view tableName) {
    // The table-valued form of the pragma takes the name as a bound value.
    return db.executeQuery("SELECT * FROM pragma_table_info(?)", std::string(tableName));
}

bool columnExists(PVDatabase& db, std::string_view tableName, std::string_view columnName) {
    const std::string table = text::lowercased(tableName);
    const std::string column = text::lowercased(columnName);
    // Each column name below is lowered before it is compared with the lowered columnName; the
    // loop stops at the first match.
    auto rs = getTableSchema(db, table);
    if (!rs) return false;
    bool found = false;
    while (rs->next()) {
        auto name = rs->stringForColumn("name");
        if (name && text::lowercased(*name) == column) {
            found = true;
            break;
        }
    }
    rs->close();
    return found;
}

bool validateSQL(PVDatabase& db, std::string_view sql, Error* error) {
    // With no handle, the error carries why the last open failed.
    if (!db.sqliteHandle()) {
        if (error) *error = Error::make("NSCocoaErrorDomain", db.lastErrorCode(), db.lastErrorMessage());
        return false;
    }
    // Every path past the handle check reaches the matching setInUse(false).
    db.setInUse(true);
    sqlite3_stmt* statement = nullptr;
    int rc = SQLITE_OK;
    int retries = 0;
    bool keepTrying = true;
    while (keepTrying) {
        keepTrying = false;
        // Each retry first finalizes the previous attempt's statement; finalizing nullptr does
        // nothing.
        sqlite3_finalize(statement);
        statement = nullptr;
        rc = sqlite3_prepare_v2(db.sqliteHandle(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // 0 retries without end. Otherwise a retry happens while the count before incrementing
            // is at most the limit: with a limit of 2 the busy answers at counts 0, 1 and 2 retry,
            // and the fourth busy answer in a row gives up. The pause is 20 microseconds.
            if (db.busyRetryTimeout() == 0 || retries++ <= db.busyRetryTimeout()) {
                keepTrying = true;
                usleep(20);
            }
        }
    }
    // After giving up, rc is still BUSY or LOCKED and the answer is false. A prepared statement is
    // finalized without ever being stepped.
    bool ok = rc == SQLITE_OK;
    if (!ok && error) *error = Error::make("NSCocoaErrorDomain", db.lastErrorCode(), db.lastErrorMessage());
    sqlite3_finalize(statement);
    db.setInUse(false);
    return ok;
}

}  // namespace pv
