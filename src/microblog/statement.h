// One prepared SQLite statement with typed reads and binds. A statement
// that could not be prepared is kept as an empty one: it steps to
// SQLITE_MISUSE and reads defaults, so a damaged cache file is logged and
// read as empty rather than taking the application down.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pv {

class Statement {
public:
    Statement(sqlite3* db, const char* query);
    static std::shared_ptr<Statement> statementWithDB(sqlite3* db, const char* query) {
        return std::make_shared<Statement>(db, query);
    }
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isPrepared() const { return stmt_ != nullptr; }
    // SQLITE_ROW (100) while rows come, SQLITE_DONE (101) at the end.
    int step();
    void reset();

    // Columns counted from 0.
    std::optional<std::string> getString(int index) const;
    std::int32_t getInt32(int index) const;
    std::int64_t getInt64(int index) const;
    double getDouble(int index) const;
    Data getData(int index) const;

    // Parameters counted from 1; values are copied at bind time.
    void bindString(const std::optional<std::string>& value, int index);
    void bindInt32(std::int32_t value, int index);
    void bindInt64(std::int64_t value, int index);
    void bindDouble(double value, int index);
    void bindData(const std::optional<Data>& value, int index);

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace pv
