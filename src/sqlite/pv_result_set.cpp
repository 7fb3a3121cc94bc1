/*
 * A result set walks one prepared statement, shared with the connection's cache, row by row.
 * next() steps it with busy retries, the getters read the current row by index or by column name,
 * and close() resets the statement and unregisters the set from its connection. Once next()
 * answers false the set is already closed, and every getter then answers 0, nullopt or NULL.
 * Column names are lowered into a vector once. Name lookups search that vector in a circle,
 * starting after the last hit, so reading columns in order finds each one on its first comparison.
 */
#include "sqlite/pv_result_set.h"

#include <sqlite3.h>

#include <algorithm>

#include "sqlite/pv_database.h"
#include "sqlite/pv_statement.h"
#include "core/text.h"
#include "core/log.h"

namespace pv {

std::unique_ptr<PVResultSet> PVResultSet::resultSetWithStatement(std::shared_ptr<PVStatement> statement,
                                                                 PVDatabase* parentDB) {
    return std::make_unique<PVResultSet>(std::move(statement), parentDB);
}

// The connection is held as a plain pointer and is not owned; close() clears it.
PVResultSet::PVResultSet(std::shared_ptr<PVStatement> statement, PVDatabase* parentDB)
    : parentDB_(parentDB), statement_(std::move(statement)) {}

// An unclosed set still resets its statement and unregisters when destroyed.
PVResultSet::~PVResultSet() { close(); }

void PVResultSet::close() {
    if (statement_) {
        // Reset rather than finalized, because the statement may stay in the connection's cache.
        statement_->reset();
        statement_.reset();
    }
    arguments_.clear();
    if (parentDB_) {
        PVDatabase* db = parentDB_;
        // Cleared before notifying, so a second close (an explicit one followed by the destructor)
        // does not notify twice.
        parentDB_ = nullptr;
        db->resultSetDidClose(this);
    }
}

bool PVResultSet::next() {
    if (!statement_ || !statement_->statement()) return false;
    sqlite3_stmt* s = statement_->statement();
    // Starts this step's clock under a busy wait limit.
    if (parentDB_) parentDB_->startBusyWait();
    int rc = SQLITE_OK;
    int retries = 0;
    for (;;) {
        rc = sqlite3_step(s);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        if (rc == SQLITE_LOCKED) {
            // For LOCKED the statement is reset before trying again; the reset is expected to
            // repeat LOCKED, and any other answer is logged.
            const int resetRc = sqlite3_reset(s);
            if (resetRc != SQLITE_LOCKED)
                log::writef(log::Level::Error, "Unexpected result from sqlite3_reset (%d) rs", resetRc);
        }
        // waitBeforeRetry both counts retries and decides. A set without a connection has no retry
        // policy and gives up on the first busy answer.
        if (!parentDB_ || !parentDB_->waitBeforeRetry(retries)) {
            if (parentDB_) {
                parentDB_->logBusyGiveUp("next", __LINE__);
            } else {
                log::writef(log::Level::Error, "%s:%d Database busy (%s)", "next", __LINE__, "(null)");
                log::error("Database busy");
            }
            break;
        }
    }
    if (rc == SQLITE_ROW) return true;
    // A busy give-up was logged above and DONE is the normal end, so only other codes log the
    // failure and the query text.
    if (rc != SQLITE_DONE && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
        sqlite3* db = sqlite3_db_handle(s);
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
            log::writef(log::Level::Error, "Error calling sqlite3_step (%d: %s) rs", rc, sqlite3_errmsg(db));
        else
            log::writef(log::Level::Error, "Unknown error calling sqlite3_step (%d: %s) rs", rc, sqlite3_errmsg(db));
        if (parentDB_) parentDB_->logFailedQuery(query_);
    }
    // Every non-row answer closes the set, so a finished or failed set releases its statement and
    // cannot be stepped again.
    close();
    return false;
}

bool PVResultSet::hasAnotherRow() const {
    // Reads the connection's last result code, not this statement's own, so a later call on the
    // same connection changes the answer.
    return parentDB_ && parentDB_->sqliteHandle() && sqlite3_errcode(parentDB_->sqliteHandle()) == SQLITE_ROW;
}

int PVResultSet::columnCount() const {
    return statement_ && statement_->statement() ? sqlite3_column_count(statement_->statement()) : 0;
}

namespace {

// Whether a (lower-cased) equals b lower-cased, ASCII letters only as the
// C library's tolower does.
bool equalsLowercased(std::string_view lower, std::string_view b) {
    // Only A to Z are folded; other bytes must already be equal. For example "UserID" matches
    // "userid".
    if (lower.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const char c = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

void PVResultSet::setupColumnNames() {
    columnNames_.clear();
    columnNameToIndexMap_.clear();
    const int count = columnCount();
    columnNames_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement_->statement(), i);
        std::string lower = text::lowercased(name ? name : "");
        // A later column of the same name hides an earlier one.
        std::erase_if(columnNames_, [&](const auto& column) { return column.first == lower; });
        columnNames_.emplace_back(std::move(lower), i);
    }
    // Vector positions changed, so the circular search restarts at 0.
    nextColumn_ = 0;
    columnNamesSetup_ = true;
}

const std::unordered_map<std::string, int>& PVResultSet::columnNameToIndexMap() const {
    // Built lazily from the vector and kept. setupColumnNames empties it so it is rebuilt; a set
    // with no columns rebuilds it on every call.
    if (columnNameToIndexMap_.empty())
        for (const auto& [name, index] : columnNames_) columnNameToIndexMap_[name] = index;
    return columnNameToIndexMap_;
}

void PVResultSet::setColumnNameToIndexMap(std::unordered_map<std::string, int> map) {
    // The vector takes the map's unordered order; lookups still succeed because the search visits
    // every entry.
    columnNames_.assign(map.begin(), map.end());
    nextColumn_ = 0;
    columnNameToIndexMap_ = std::move(map);
    columnNamesSetup_ = true;
}

int PVResultSet::columnIndexForName(std::string_view columnName) {
    if (!columnNamesSetup_) setupColumnNames();
    // Names are unique here. Rows are mostly read column after column, so
    // the search starts after the last one found.
    const std::size_t count = columnNames_.size();
    // Visits each entry once, wrapping to 0. With three names and nextColumn_ at 2 it checks 2, 0,
    // 1.
    for (std::size_t n = 0, i = nextColumn_; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
        if (equalsLowercased(columnNames_[i].first, columnName)) {
            nextColumn_ = i + 1 == count ? 0 : i + 1;
            return columnNames_[i].second;
        }
    }
    log::writef(log::Level::Warning, "Warning: I could not find the column named '%s'.",
                text::lowercased(columnName).c_str());
    // Every getter treats -1 as empty (0, nullopt, NULL) and columnIsNull answers true.
    return -1;
}

std::string PVResultSet::columnNameForIndex(int columnIdx) const {
    if (!statement_ || !statement_->statement()) return {};
    const char* name = sqlite3_column_name(statement_->statement(), columnIdx);
    return name ? name : "";
}

bool PVResultSet::columnIsUsable(int columnIdx) const {
    // NULL counts as unusable, so the string, data and date getters answer nullopt for NULL where
    // int and double answer 0.
    return columnIdx >= 0 && statement_ && statement_->statement() &&
           sqlite3_column_type(statement_->statement(), columnIdx) != SQLITE_NULL;
}

std::optional<Dictionary> PVResultSet::resultDict() {
    // sqlite3_data_count is 0 when there is no current row, before the first next() or after the
    // last.
    if (!statement_ || !statement_->statement() || sqlite3_data_count(statement_->statement()) < 1) {
        log::warning("Warning: There seem to be no columns in this set.");
        return std::nullopt;
    }
    if (!columnNamesSetup_) setupColumnNames();
    // Columns in their order, so that the dictionary reads like the row.
    std::vector<std::pair<int, std::string>> ordered;
    for (const auto& [name, idx] : columnNameToIndexMap()) ordered.emplace_back(idx, name);
    // Sorting by index restores row order. A duplicated name appears once, holding the last such
    // column's value.
    std::sort(ordered.begin(), ordered.end());
    Dictionary out;
    for (const auto& [idx, name] : ordered) out.set(name, objectForColumnIndex(idx));
    return out;
}

void PVResultSet::kvcMagic(const std::function<void(const std::string&, const std::string&)>& setter) const {
    const int count = statement_ && statement_->statement() ? sqlite3_data_count(statement_->statement()) : 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char* text = sqlite3_column_text(statement_->statement(), i);
        // NULL columns give no text and are skipped. Names keep their original case and duplicates
        // are all passed.
        if (text) setter(columnNameForIndex(i), reinterpret_cast<const char*>(text));
    }
}

// Typed getters by index

int PVResultSet::intForColumnIndex(int columnIdx) const {
    if (columnIdx < 0 || !statement_ || !statement_->statement()) return 0;
    return sqlite3_column_int(statement_->statement(), columnIdx);
}

long PVResultSet::longForColumnIndex(int columnIdx) const {
    if (columnIdx < 0 || !statement_ || !statement_->statement()) return 0;
    return static_cast<long>(sqlite3_column_int64(statement_->statement(), columnIdx));
}

long long PVResultSet::longLongIntForColumnIndex(int columnIdx) const {
    if (columnIdx < 0 || !statement_ || !statement_->statement()) return 0;
    return sqlite3_column_int64(statement_->statement(), columnIdx);
}

bool PVResultSet::boolForColumnIndex(int columnIdx) const { return intForColumnIndex(columnIdx) != 0; }

double PVResultSet::doubleForColumnIndex(int columnIdx) const {
    if (columnIdx < 0 || !statement_ || !statement_->statement()) return 0.0;
    return sqlite3_column_double(statement_->statement(), columnIdx);
}

std::optional<std::string> PVResultSet::stringForColumnIndex(int columnIdx) const {
    if (!columnIsUsable(columnIdx)) return std::nullopt;
    const unsigned char* text = sqlite3_column_text(statement_->statement(), columnIdx);
    if (!text) return std::nullopt;
    // The length is taken after the text conversion, as SQLite requires, and embedded NUL bytes
    // are kept.
    const int n = sqlite3_column_bytes(statement_->statement(), columnIdx);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

std::optional<Date> PVResultSet::dateForColumnIndex(int columnIdx) const {
    if (!columnIsUsable(columnIdx)) return std::nullopt;
    // Whatever the column's stored type, it is read as a double.
    return Date{sqlite3_column_double(statement_->statement(), columnIdx)};
}

std::optional<Data> PVResultSet::dataForColumnIndex(int columnIdx) const {
    auto view = dataNoCopyForColumnIndex(columnIdx);
    if (!view) return std::nullopt;
    // Copies the bytes, so the result outlives the next step.
    return Data(view->begin(), view->end());
}

std::optional<std::span<const std::uint8_t>> PVResultSet::dataNoCopyForColumnIndex(int columnIdx) const {
    if (!columnIsUsable(columnIdx)) return std::nullopt;
    // The span points into SQLite's memory and stays valid only until the next step, reset or
    // close.
    const void* bytes = sqlite3_column_blob(statement_->statement(), columnIdx);
    const int n = sqlite3_column_bytes(statement_->statement(), columnIdx);
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(n));
}

const char* PVResultSet::UTF8StringForColumnIndex(int columnIdx) const {
    if (!columnIsUsable(columnIdx)) return nullptr;
    // Same lifetime as the span above: the pointer dies at the next step or close.
    return reinterpret_cast<const char*>(sqlite3_column_text(statement_->statement(), columnIdx));
}

bool PVResultSet::columnIndexIsNull(int columnIdx) const {
    if (columnIdx < 0 || !statement_ || !statement_->statement()) return true;
    return sqlite3_column_type(statement_->statement(), columnIdx) == SQLITE_NULL;
}

Value PVResultSet::objectForColumnIndex(int columnIdx) const {
    if (columnIdx < 0 || !statement_ || !statement_->statement()) return Value();
    // Maps SQLite's storage type to a Value; NULL and unknown types give an empty Value.
    switch (sqlite3_column_type(statement_->statement(), columnIdx)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(longLongIntForColumnIndex(columnIdx)));
    case SQLITE_FLOAT: return Value(doubleForColumnIndex(columnIdx));
    case SQLITE_BLOB: {
        auto data = dataForColumnIndex(columnIdx);
        return data ? Value(std::move(*data)) : Value();
    }
    case SQLITE_TEXT: {
        auto text = stringForColumnIndex(columnIdx);
        return text ? Value(std::move(*text)) : Value();
    }
    default: return Value();
    }
}

// By name

int PVResultSet::intForColumn(std::string_view n) { return intForColumnIndex(columnIndexForName(n)); }
// Every by-name getter resolves the index through columnIndexForName. They are not const because
// the lookup moves the search position and may build the name list, and an unknown name logs a
// warning and answers empty.
long PVResultSet::longForColumn(std::string_view n) { return longForColumnIndex(columnIndexForName(n)); }
long long PVResultSet::longLongIntForColumn(std::string_view n) {
    return longLongIntForColumnIndex(columnIndexForName(n));
}
bool PVResultSet::boolForColumn(std::string_view n) { return boolForColumnIndex(columnIndexForName(n)); }
double PVResultSet::doubleForColumn(std::string_view n) { return doubleForColumnIndex(columnIndexForName(n)); }
std::optional<std::string> PVResultSet::stringForColumn(std::string_view n) {
    return stringForColumnIndex(columnIndexForName(n));
}
std::optional<Date> PVResultSet::dateForColumn(std::string_view n) { return dateForColumnIndex(columnIndexForName(n)); }
std::optional<Data> PVResultSet::dataForColumn(std::string_view n) { return dataForColumnIndex(columnIndexForName(n)); }
std::optional<std::span<const std::uint8_t>> PVResultSet::dataNoCopyForColumn(std::string_view n) {
    return dataNoCopyForColumnIndex(columnIndexForName(n));
}
const char* PVResultSet::UTF8StringForColumnName(std::string_view n) {
    return UTF8StringForColumnIndex(columnIndexForName(n));
}
bool PVResultSet::columnIsNull(std::string_view n) { return columnIndexIsNull(columnIndexForName(n)); }
Value PVResultSet::objectForColumnName(std::string_view n) { return objectForColumnIndex(columnIndexForName(n)); }

}  // namespace pv
