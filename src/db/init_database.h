// The application database "Parlavox.dat" in Documents: opened once at
// launch, its four tables (and the call log's indexes) created when missing. There is no schema version:
// a table that exists is used as it is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sqlite/pv_database.h"

namespace pv {

class InitDatabase {
public:
    // Documents/Parlavox.dat under the application home.
    static std::filesystem::path databasePath();

    // Opens the file with the statement cache on and creates the missing
    // tables; failing statements are logged with the file's name. A damaged
    // file (not a database, or pages that do not read back) is kept as
    // "Parlavox.dat.damaged" and a new one made. When the file cannot be
    // opened, logs "Failed to open database." and answers the unopened
    // connection, on which every later statement fails.
    static std::shared_ptr<PVDatabase> openApplicationDatabase();

    // Creates the tables that are missing, and the call log's indexes, in
    // one transaction; false when any table could not be created (the
    // others still are).
    static bool initParlavoxDataBase(PVDatabase& db);

    // ",name," for every existing table, in the order the library lists them.
    static std::string queryExistTables(PVDatabase& db);
};

}  // namespace pv
