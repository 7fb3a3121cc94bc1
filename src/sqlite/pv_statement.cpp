/*
 * Wraps one prepared statement handle. close() finalizes the handle and nulls the pointer, reset()
 * rewinds it for another run, and both clear the in-use mark so the statement can be handed out
 * again.
 */
#include "sqlite/pv_statement.h"

#include <sqlite3.h>

#include <cstdio>

namespace pv {

PVStatement::PVStatement(sqlite3_stmt* statement, std::string query)
    : statement_(statement), query_(std::move(query)) {}

PVStatement::~PVStatement() { close(); }

void PVStatement::close() {
    if (statement_) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
    inUse_ = false;
}

void PVStatement::reset() {
    // sqlite3_reset rewinds the statement but leaves its bound values in place; with no handle
    // only the in-use mark changes.
    if (statement_) sqlite3_reset(statement_);
    inUse_ = false;
}

std::string PVStatement::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<PVStatement: %p>", static_cast<const void*>(this));
    return std::string(head) + " " + std::to_string(useCount_) + " hit(s) for query " + query_;
}

}  // namespace pv
