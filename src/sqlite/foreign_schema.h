// What a database holds that a store of ours does not make there. A store
// looks before its first write to a file it may not have made (switching
// its journal, creating its tables), so that another program's database at
// its name is refused as it was rather than changed into a mix of both.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sqlite/pv_database.h"

namespace pv {

struct StoreSchema {
    // Each table with the columns the store reads and writes.
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    std::vector<std::string> indexes;
};

struct SchemaLook {
    // False when the schema could not be read; the connection holds why.
    bool read = false;
    // What is not the store's: "it holds the table notes", "its table
    // record has no column type". None for the store's own tables and
    // indexes (some of them missing, or none yet) and SQLite's own.
    std::optional<std::string> foreign;
};

SchemaLook lookForForeignSchema(PVDatabase& db, const StoreSchema& ours);

}  // namespace pv
