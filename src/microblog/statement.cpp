/*
 * Owns one prepared sqlite3_stmt and finalizes it on destruction. After a failed prepare the
 * handle is null, and every later call checks for that: binds and reset do nothing, step answers
 * SQLITE_MISUSE, and reads return nullopt, 0 or empty data.
 */
#include "microblog/statement.h"

#include <sqlite3.h>

#include "core/log.h"

namespace pv {

Statement::Statement(sqlite3* db, const char* query) {
    // A length of -1 makes SQLite read the query up to its terminating NUL.
    if (!db || sqlite3_prepare_v2(db, query, -1, &stmt_, nullptr) != SQLITE_OK) {
        log::error(std::string("Failed to prepare statement '") + query + "' (" +
                   (db ? sqlite3_errmsg(db) : "no database") + ")");
        // A failed prepare can leave stmt_ null or set; finalizing a null handle does nothing, so
        // both cases are covered.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

void Statement::reset() {
    if (stmt_) sqlite3_reset(stmt_);
}

std::optional<std::string> Statement::getString(int index) const {
    if (!stmt_) return std::nullopt;
    const auto* text = sqlite3_column_text(stmt_, index);
    if (!text) return std::nullopt;
    // The byte count is taken after the text call so it matches the text form; embedded NUL bytes
    // are kept.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::int32_t Statement::getInt32(int index) const { return stmt_ ? sqlite3_column_int(stmt_, index) : 0; }

std::int64_t Statement::getInt64(int index) const { return stmt_ ? sqlite3_column_int64(stmt_, index) : 0; }

double Statement::getDouble(int index) const { return stmt_ ? sqlite3_column_double(stmt_, index) : 0; }

Data Statement::getData(int index) const {
    if (!stmt_) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int n = sqlite3_column_bytes(stmt_, index);
    // A NULL column and a zero-length blob both give empty Data.
    return bytes ? Data(bytes, bytes + n) : Data{};
}

void Statement::bindString(const std::optional<std::string>& value, int index) {
    if (!stmt_) return;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may die right after the call;
    // the size is narrowed to int.
    if (value) sqlite3_bind_text(stmt_, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(stmt_, index);
}

void Statement::bindInt32(std::int32_t value, int index) {
    if (stmt_) sqlite3_bind_int(stmt_, index, value);
}

void Statement::bindInt64(std::int64_t value, int index) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bindDouble(double value, int index) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
}

void Statement::bindData(const std::optional<Data>& value, int index) {
    if (!stmt_) return;
    if (value) sqlite3_bind_blob(stmt_, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(stmt_, index);
}

}  // namespace pv
