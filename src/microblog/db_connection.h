// The local microblog cache "weibo.sqlite" in Documents: one process-wide
// database handle, opened on first use and made from our schema script when
// the file is new (the tables users, statuses, drafts, timeline, favorites,
// userComments, comments, mentions and directMessages), with statements the
// models keep for as long as the handle is open. A damaged file (no
// database, or failing its integrity check as it opens) is kept aside as
// "weibo.sqlite.damaged" and the call that found it goes on with a new
// cache. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "microblog/statement.h"

namespace pv {

class PVDatabase;

class DBConnection {
public:
    static constexpr const char* kFileName = "weibo.sqlite";

    // The database at the file name in Documents, or none (logged).
    static std::shared_ptr<PVDatabase> openDatabase(const std::string& fileName);
    // The shared handle, opened on first use; none when it cannot be opened.
    static sqlite3* getSharedDatabase();
    // With force the file goes first; a missing file is made anew from the schema.
    static void createEditableCopyOfDatabaseIfNeeded(bool force);
    static void deleteMessageCache();
    // Optimises every 51st close (the first at once), then closes.
    static void closeDatabase();
    static void beginTransaction();
    static void commitTransaction();
    // A new statement on the shared handle (opened when needed).
    static std::shared_ptr<Statement> statementWithQuery(const char* sql);
    // The statement for the SQL, prepared once per open handle; reset it after use.
    static Statement& keptStatement(const char* sql);
    // Reads the database's last error after a failed write.
    static void alert();

    static std::filesystem::path path();
    // The tables as this program makes them.
    static const char* schemaScript();
};

}  // namespace pv
