// The row cursor of one query. It closes itself when next() runs out of rows
// and when it is destroyed; closing resets its statement so that the
// statement can run again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/value.h"

namespace pv {

class PVDatabase;
class PVStatement;

class PVResultSet {
public:
    static std::unique_ptr<PVResultSet> resultSetWithStatement(std::shared_ptr<PVStatement> statement,
                                                               PVDatabase* parentDB);
    PVResultSet(std::shared_ptr<PVStatement> statement, PVDatabase* parentDB);
    ~PVResultSet();
    PVResultSet(const PVResultSet&) = delete;
    PVResultSet& operator=(const PVResultSet&) = delete;

    // True when a row is current; false at the end or on failure, and the
    // result set is then closed.
    bool next();
    void close();
    bool hasAnotherRow() const;

    int columnCount() const;
    // Case-insensitive; -1 (with a logged warning) when there is no such column.
    int columnIndexForName(std::string_view columnName);
    std::string columnNameForIndex(int columnIdx) const;

    // Every column of the current row by lower-cased name; nullopt when the
    // row has no columns.
    std::optional<Dictionary> resultDict();
    // Hands each column's name and text (columns that are not null) to the setter.
    void kvcMagic(const std::function<void(const std::string& name, const std::string& text)>& setter) const;

    int intForColumn(std::string_view columnName);
    int intForColumnIndex(int columnIdx) const;
    long longForColumn(std::string_view columnName);
    long longForColumnIndex(int columnIdx) const;
    long long longLongIntForColumn(std::string_view columnName);
    long long longLongIntForColumnIndex(int columnIdx) const;
    bool boolForColumn(std::string_view columnName);
    bool boolForColumnIndex(int columnIdx) const;
    double doubleForColumn(std::string_view columnName);
    double doubleForColumnIndex(int columnIdx) const;
    std::optional<std::string> stringForColumn(std::string_view columnName);
    std::optional<std::string> stringForColumnIndex(int columnIdx) const;
    std::optional<Date> dateForColumn(std::string_view columnName);
    std::optional<Date> dateForColumnIndex(int columnIdx) const;
    std::optional<Data> dataForColumn(std::string_view columnName);
    std::optional<Data> dataForColumnIndex(int columnIdx) const;
    // Points into the library's memory: valid until the next step or reset.
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumn(std::string_view columnName);
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumnIndex(int columnIdx) const;
    const char* UTF8StringForColumnName(std::string_view columnName);
    const char* UTF8StringForColumnIndex(int columnIdx) const;
    bool columnIsNull(std::string_view columnName);
    bool columnIndexIsNull(int columnIdx) const;
    // A number, text or bytes by the column's type; null for a null column.
    Value objectForColumnName(std::string_view columnName);
    Value objectForColumnIndex(int columnIdx) const;

    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    const std::shared_ptr<PVStatement>& statement() const { return statement_; }
    void setStatement(std::shared_ptr<PVStatement> statement) { statement_ = std::move(statement); }
    PVDatabase* parentDB() const { return parentDB_; }
    void setParentDB(PVDatabase* parentDB) { parentDB_ = parentDB; }
    const std::unordered_map<std::string, int>& columnNameToIndexMap() const;
    void setColumnNameToIndexMap(std::unordered_map<std::string, int> map);

private:
    friend class PVDatabase;
    void setupColumnNames();
    bool columnIsUsable(int columnIdx) const;

    PVDatabase* parentDB_ = nullptr;
    std::shared_ptr<PVStatement> statement_;
    std::string query_;
    // The bound texts and bytes are not copied by the library: they live here
    // until the result set is done with its statement.
    Array arguments_;
    // Lower-cased column names and their indexes, each name once (the last
    // column of a name, as in a map filled in column order). Rows are read a
    // column at a time by name, so a lookup is a short scan with no allocation.
    std::vector<std::pair<std::string, int>> columnNames_;
    std::size_t nextColumn_ = 0;  // where the next lookup starts
    bool columnNamesSetup_ = false;
    mutable std::unordered_map<std::string, int> columnNameToIndexMap_;  // made when asked for
};

}  // namespace pv
