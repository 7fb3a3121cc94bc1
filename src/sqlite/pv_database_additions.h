// Single-value queries and schema questions on a connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/pv_database.h"

namespace pv {

// Column 0 of the first row; the empty answer when no row comes.
std::optional<std::string> stringForQuery(PVDatabase& db, std::string_view sql, const Array& args);
int intForQuery(PVDatabase& db, std::string_view sql, const Array& args);
long longForQuery(PVDatabase& db, std::string_view sql, const Array& args);
bool boolForQuery(PVDatabase& db, std::string_view sql, const Array& args);
double doubleForQuery(PVDatabase& db, std::string_view sql, const Array& args);
std::optional<Data> dataForQuery(PVDatabase& db, std::string_view sql, const Array& args);
std::optional<Date> dateForQuery(PVDatabase& db, std::string_view sql, const Array& args);

template <class... A>
    requires detail::NotOneArray<A...>
std::optional<std::string> stringForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return stringForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}
template <class... A>
    requires detail::NotOneArray<A...>
int intForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return intForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}
template <class... A>
    requires detail::NotOneArray<A...>
long longForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return longForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}
template <class... A>
    requires detail::NotOneArray<A...>
bool boolForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return boolForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}
template <class... A>
    requires detail::NotOneArray<A...>
double doubleForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return doubleForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}
template <class... A>
    requires detail::NotOneArray<A...>
std::optional<Data> dataForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return dataForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}
template <class... A>
    requires detail::NotOneArray<A...>
std::optional<Date> dateForQuery(PVDatabase& db, std::string_view sql, A&&... args) {
    return dateForQuery(db, sql, Array{sqlArgument(std::forward<A>(args))...});
}

bool tableExists(PVDatabase& db, std::string_view tableName);
// The open result set of every table, index, view and trigger.
std::unique_ptr<PVResultSet> getSchema(PVDatabase& db);
// The open result set of the table's columns (cid, name, type, notnull, dflt_value, pk).
std::unique_ptr<PVResultSet> getTableSchema(PVDatabase& db, std::string_view tableName);
bool columnExists(PVDatabase& db, std::string_view tableName, std::string_view columnName);
// Whether the text prepares; a failure fills the error slot (when given).
bool validateSQL(PVDatabase& db, std::string_view sql, Error* error);

}  // namespace pv
