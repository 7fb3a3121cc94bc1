// One prepared statement, shared by the statement cache and the result sets
// that step it. The handle is finalized by close() or when the last holder
// lets the statement go.
#pragma once

#include <string>

struct sqlite3_stmt;

namespace pv {

class PVStatement {
public:
    PVStatement(sqlite3_stmt* statement, std::string query);
    ~PVStatement();
    PVStatement(const PVStatement&) = delete;
    PVStatement& operator=(const PVStatement&) = delete;

    // Finalizes the handle once and forgets it.
    void close();
    void reset();

    sqlite3_stmt* statement() const { return statement_; }
    void setStatement(sqlite3_stmt* statement) { statement_ = statement; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    long useCount() const { return useCount_; }
    void setUseCount(long count) { useCount_ = count; }

    // Set while an open result set steps the statement: a cached statement
    // that is in use is not handed to a second query, which gets a fresh one.
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

    std::string description() const;

private:
    sqlite3_stmt* statement_ = nullptr;
    std::string query_;
    long useCount_ = 0;
    bool inUse_ = false;
};

}  // namespace pv
