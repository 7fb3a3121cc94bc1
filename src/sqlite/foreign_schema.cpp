/*
 * Walks an open connection's schema catalogue and checks each object against the store's expected
 * tables and indexes, returning the first one that is not the store's. SQLite's own objects are
 * skipped. A table of the store's passes only when it has every listed column, and an index only
 * when its name is listed. A failed read at any step yields a SchemaLook with read false. All
 * names are compared with letter case ignored.
 */
#include "sqlite/foreign_schema.h"

#include <algorithm>
#include <set>

#include "core/text.h"

namespace pv {

namespace {

// rfind from position 0 matches only at the start: "SQLITE_sequence" lowercases to
// "sqlite_sequence" and is SQLite's.
bool isSQLitesOwn(const std::string& name) { return text::lowercased(name).rfind("sqlite_", 0) == 0; }

// The first column of ours the table lacks, if any; false when its columns
// could not be read.
bool missingColumn(PVDatabase& db, const std::string& table, const std::vector<std::string>& columns,
                   std::optional<std::string>& missing) {
    std::set<std::string> present;
    auto rs = db.executeQuery("PRAGMA table_info(\"" + table + "\")");
    if (!rs) return false;
    while (rs->next()) present.insert(text::lowercased(rs->stringForColumnIndex(1).value_or("")));
    // next() ends the loop both at the last row and on a failed step; only the connection's error
    // code tells them apart.
    if (db.hadError()) return false;
    // Checked in the store's order: with columns {id, type} and only "id" present, missing becomes
    // "type".
    for (const auto& column : columns) {
        if (!present.count(text::lowercased(column))) {
            missing = column;
            break;
        }
    }
    return true;
}

}  // namespace

SchemaLook lookForForeignSchema(PVDatabase& db, const StoreSchema& ours) {
    std::vector<std::pair<std::string, std::string>> objects;  // type, name
    {
        // The whole list is read to its end before any table's columns are queried.
        auto rs = db.executeQuery("SELECT type, name FROM sqlite_master");
        if (!rs) return {};
        while (rs->next())
            objects.emplace_back(rs->stringForColumnIndex(0).value_or(""), rs->stringForColumnIndex(1).value_or(""));
        if (db.hadError()) return {};
    }
    for (const auto& object : objects) {
        const std::string& type = object.first;
        const std::string& name = object.second;
        if (isSQLitesOwn(name)) continue;
        // SQLite's names are the same in any letter case.
        const std::string key = text::lowercased(name);
        const auto table = std::find_if(ours.tables.begin(), ours.tables.end(),
                                        [&](const auto& t) { return text::lowercased(t.first) == key; });
        // Only a table matches a table name of ours; an index or view with that name falls through
        // and is reported as foreign.
        if (type == "table" && table != ours.tables.end()) {
            std::optional<std::string> missing;
            if (!missingColumn(db, name, table->second, missing)) return {};
            if (missing) return {true, "its table " + name + " has no column " + *missing};
            continue;
        }
        const bool ourIndex = std::any_of(ours.indexes.begin(), ours.indexes.end(),
                                          [&](const std::string& i) { return text::lowercased(i) == key; });
        if (type == "index" && ourIndex) continue;
        // Anything else, such as a view, a trigger or a table "notes", ends the look: "it holds
        // the table notes".
        return {true, "it holds the " + type + " " + name};
    }
    // Read, and nothing foreign; an empty database gives this too.
    return {true, std::nullopt};
}

}  // namespace pv
