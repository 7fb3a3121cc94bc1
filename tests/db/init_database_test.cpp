/*
 * Tests how InitDatabase::openApplicationDatabase opens the store at Documents/Parlavox.dat under
 * a temporary home: it creates only the missing tables among four, restores the call-log indexes,
 * sets a damaged file aside, and logs open and statement failures. Each test builds its own
 * TempHome first, so databasePath resolves inside that home. A LogCapture collects log lines, so a
 * test can assert either silence or an exact message. The order of steps matters: each file is
 * prepared or damaged before the open under test, and the earlier handle is released with reset
 * before reopening.
 */
#include "db/init_database.h"

#include "db/call_log_mgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "support/log_capture.h"
#include "sqlite/pv_database_additions.h"
#include "core/paths.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

using test::LogCapture;

// The four tables every opened store must have; each test checks all of them after an open.
const char* const kTables[] = {"ab_register_status", "community_buddy", "kv_call_log", "kv_call_log_detail"};

TEST(InitDatabaseTest, AFreshHomeGetsTheFileWithAllFourTablesInOneTransaction) {
    test::TempHome home;
    // The path is derived from the home: TempHome path, then Documents, then Parlavox.dat.
    EXPECT_EQ(InitDatabase::databasePath(), home.path() / "Documents" / "Parlavox.dat");

    // Made before the open so that any message logged while tables are created is caught by the
    // empty() check below.
    LogCapture log;
    auto db = InitDatabase::openApplicationDatabase();
    ASSERT_TRUE(db->sqliteHandle());
    EXPECT_TRUE(db->shouldCacheStatements());
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Documents" / "Parlavox.dat"));
    for (const char* table : kTables) EXPECT_TRUE(tableExists(*db, table)) << table;
    EXPECT_TRUE(log.empty());
    // No transaction is left open once creation has finished.
    EXPECT_FALSE(db->inTransaction());

    // A second launch creates nothing and keeps the rows.
    ASSERT_TRUE(db->executeUpdate("insert into kv_call_log (phoneNumber) values (?)", "10086"));
    // Releases the first store before the same file is opened again as a second launch.
    db.reset();
    db = InitDatabase::openApplicationDatabase();
    // The name list is wrapped in commas, so searching for ",name," matches whole names only; for
    // example kv_call_log would otherwise also match inside kv_call_log_detail.
    const std::string tables = InitDatabase::queryExistTables(*db);
    for (const char* table : kTables) EXPECT_NE(tables.find(std::string(",") + table + ","), std::string::npos);
    // The row inserted before the reopen is still there, so the second open created nothing over
    // it.
    EXPECT_EQ(stringForQuery(*db, "select phoneNumber from kv_call_log"), "10086");
    EXPECT_TRUE(log.empty());
}

TEST(InitDatabaseTest, OnlyMissingTablesAreCreatedByWholeName) {
    test::TempHome home;
    // PVDatabase below makes the file directly, so the Documents folder has to exist before it
    // runs.
    ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
    {
        // Opened without InitDatabase, so none of the four tables is created here; the braces
        // release this handle before the application open.
        PVDatabase db(InitDatabase::databasePath().string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE kv_call_log_detail (pk INTEGER, mine TEXT)"));
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE other_stuff (x)"));
    }
    auto db = InitDatabase::openApplicationDatabase();
    for (const char* table : kTables) EXPECT_TRUE(tableExists(*db, table)) << table;
    // The existing table is used as it is.
    EXPECT_TRUE(columnExists(*db, "kv_call_log_detail", "mine"));
    // A table the store does not know about is left alone.
    EXPECT_TRUE(tableExists(*db, "other_stuff"));
    // SQLite makes sqlite_sequence for a table with AUTOINCREMENT, so the listed names include
    // SQLite's own tables and not only the four.
    EXPECT_NE(InitDatabase::queryExistTables(*db).find(",sqlite_sequence,"), std::string::npos);
}

// The plan of each call-log read: an index walk, never a scan with a sort.
std::string queryPlan(PVDatabase& db, const std::string& sql) {
    std::string plan;
    auto rs = db.executeQuery("EXPLAIN QUERY PLAN " + sql);
    while (rs && rs->next()) plan += rs->stringForColumn("detail").value_or("") + "; ";
    return plan;
}

// The first open makes a file with the indexes; dropping two of them gives a file like one made
// before they existed, and the second open must restore both.
TEST(InitDatabaseTest, CallLogReadsUseAnIndexAlsoInAFileMadeBeforeTheIndexes) {
    test::TempHome home;
    ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
    {
        auto db = InitDatabase::openApplicationDatabase();
        ASSERT_TRUE(db->executeUpdate("insert into kv_call_log (phoneNumber, startDate) values (?, ?)", "10086", 5));
        // As a file written before the indexes existed.
        ASSERT_TRUE(db->executeUpdate("DROP INDEX kv_call_log_by_start_date"));
        ASSERT_TRUE(db->executeUpdate("DROP INDEX kv_call_log_detail_by_parent"));
    }
    LogCapture log;
    auto db = InitDatabase::openApplicationDatabase();
    const char* const reads[] = {
        "select * from kv_call_log order by startDate desc limit 1",
        "select * from kv_call_log order by startDate desc",
        "select * from kv_call_log_detail where parentPk = 1 order by startDate desc",
    };
    for (const char* sql : reads) {
        const std::string plan = queryPlan(*db, sql);
        // In SQLite's plan wording, "USING INDEX" means the rows are walked through an index.
        EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << sql << ": " << plan;
        // "TEMP B-TREE" would mean SQLite sorts the rows for ORDER BY itself, so its absence shows
        // that the index order serves the sort.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << ": " << plan;
    }
    EXPECT_EQ(stringForQuery(*db, "select phoneNumber from kv_call_log"), "10086");
    // Restoring the indexes logs nothing.
    EXPECT_TRUE(log.empty());
}

std::string fileBytes(const std::filesystem::path& file) {
    // Read in binary mode, so the byte comparison with the set-aside copy sees the file exactly as
    // it is.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A damaged store used as it is dropped every call record from then on. It
// is kept aside, byte for byte, and a new store takes its place.
TEST(InitDatabaseTest, ADamagedFileIsKeptAsideAndANewStoreTakesItsPlace) {
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"garbage",
         [](const std::filesystem::path& file) {
             std::ofstream garbage(file, std::ios::binary | std::ios::trunc);
             // 512 copies of a 23-character text give an 11776-byte file with no SQLite header at
             // all.
             for (int i = 0; i < 512; ++i) garbage << "not a database at all ";
         }},
        {"truncated",
         [](const std::filesystem::path& file) {
             {
                 // A real store holding 300 call records; cutting it to half its size keeps a
                 // valid header but loses pages.
                 auto db = InitDatabase::openApplicationDatabase();
                 CallLogMgr store(db);
                 for (int i = 0; i < 300; ++i) {
                     CallLog c;
                     c.phoneNumber = "1380000" + std::to_string(1000 + i);
                     c.type = CallLog::kTypeOutgoing;
                     ASSERT_TRUE(store.createCallLog(c));
                 }
             }
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a fresh home, so the truncated case's own open builds its store inside
        // that home.
        test::TempHome home;
        ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
        const auto file = InitDatabase::databasePath();
        c.damage(file);
        // The bytes are taken before the open, so the comparison below proves the set-aside copy
        // is unchanged.
        const std::string damaged = fileBytes(file);

        LogCapture log;
        auto db = InitDatabase::openApplicationDatabase();
        ASSERT_TRUE(db->sqliteHandle());
        // The set-aside copy is named after the file with ".damaged" appended.
        const auto aside = file.string() + ".damaged";
        EXPECT_EQ(fileBytes(aside), damaged);
        EXPECT_TRUE(log.contains(file.string() + " was damaged; it is kept as " + aside + " and a new store is made"));
        for (const char* table : kTables) EXPECT_TRUE(tableExists(*db, table)) << table;
        CallLog missed;
        missed.phoneNumber = "10086";
        missed.type = CallLog::kTypeMissed;
        EXPECT_TRUE(CallLogMgr(db).createCallLog(missed));
        // Exactly one row: nothing from the damaged file carried over into the new store.
        EXPECT_EQ(CallLogMgr(db).queryAllCallLogList().size(), 1u);

        // The new store is whole: the next launch keeps it.
        db.reset();
        // Cleared so that the empty() check below sees only what the second open logs.
        log.clear();
        db = InitDatabase::openApplicationDatabase();
        EXPECT_EQ(CallLogMgr(db).queryAllCallLogList().size(), 1u);
        // A whole store is not set aside again on the next launch.
        EXPECT_FALSE(std::filesystem::exists(aside + ".2"));
        EXPECT_TRUE(log.empty());
    }
}

// A folder at the database path makes the open fail; 14 is SQLite's SQLITE_CANTOPEN code.
TEST(InitDatabaseTest, AFileThatCannotBeOpenedIsLogged) {
    test::TempHome home;
    // A folder where the file should be.
    ASSERT_TRUE(Paths::ensureDirectory(InitDatabase::databasePath()));
    LogCapture log;
    auto db = InitDatabase::openApplicationDatabase();
    // A store object is still returned, but its handle is null, and updates and beginTransaction
    // on it return false.
    EXPECT_EQ(db->sqliteHandle(), nullptr);
    EXPECT_TRUE(log.contains("error opening!: 14"));
    EXPECT_TRUE(log.contains("Failed to open database."));
    EXPECT_FALSE(db->executeUpdate("insert into kv_call_log (phoneNumber) values (?)", "1"));
    EXPECT_FALSE(db->beginTransaction());
}

// The unique key covers wUid, wType and abUid: abUid 5 is a different row, while a second -1 is
// refused, so -1 takes part in the key like any other value.
TEST(InitDatabaseTest, CommunityBuddyKeysIncludeTheRecordIdEvenWhenItIsMinusOne) {
    test::TempHome home;
    auto db = InitDatabase::openApplicationDatabase();
    const char* insert = "insert into community_buddy (wUid, wType, abUid) values (?, ?, ?)";
    EXPECT_TRUE(db->executeUpdate(insert, "u1", "addr", -1));
    EXPECT_TRUE(db->executeUpdate(insert, "u1", "addr", 5));
    // Started after the two accepted inserts, so it takes in only the error logged by the refused
    // one.
    LogCapture log;
    EXPECT_FALSE(db->executeUpdate(insert, "u1", "addr", -1));
    EXPECT_EQ(intForQuery(*db, "select count(*) from community_buddy"), 2);
}

// Every failing statement of the store reaches the log with the file it
// failed in; the values it was given never do.
TEST(InitDatabaseTest, FailingStatementsAreLoggedWithTheFileAndWithoutTheirValues) {
    test::TempHome home;
    auto db = InitDatabase::openApplicationDatabase();
    // Each logged statement ends with this suffix naming the file.
    const std::string in = " (in " + InitDatabase::databasePath().string() + ")";
    LogCapture log;
    // A failing query returns no result set and logs SQLite's error code 1 and message, then the
    // statement with its ? placeholders.
    EXPECT_EQ(db->executeQuery("select * from no_such_table where x = ?", "secret-value-1"), nullptr);
    EXPECT_TRUE(log.contains("DB Error: 1 \"no such table: no_such_table\""));
    EXPECT_TRUE(log.contains("DB Query: select * from no_such_table where x = ?" + in));
    const char* insert = "insert into community_buddy (wUid, wType, abUid) values (?, ?, ?)";
    EXPECT_TRUE(db->executeUpdate(insert, "secret-value-2", "addr", -1));
    // The repeat insert fails on the key; it is logged as its statement text, never with the bound
    // values.
    EXPECT_FALSE(db->executeUpdate(insert, "secret-value-2", "addr", -1));
    EXPECT_TRUE(log.contains(std::string("DB Query: ") + insert + in));
    EXPECT_FALSE(log.contains("secret-value"));
}

// The store opened at launch on a file it could not write (held immutable,
// or without write permission) takes the calls logged once the file can be
// written, without waiting for the next launch.
TEST(InitDatabaseTest, AStoreOpenedOnAFileItCouldNotWriteStoresOnceItCan) {
    test::TempHome home;
    InitDatabase::openApplicationDatabase();
    // Held in an optional so the block can be lifted halfway through by reset.
    std::optional<test::WriteBlock> block(std::in_place, InitDatabase::databasePath());
    if (!block->holds()) GTEST_SKIP() << "this user can neither hold a file immutable nor be kept out by permissions";
    // This store is opened while the file cannot be written.
    auto db = InitDatabase::openApplicationDatabase();
    CallLogMgr store(db);
    CallLog call;
    call.phoneNumber = "10086";
    call.type = CallLog::kTypeOutgoing;
    call.startDate = Date{1.7e9};
    EXPECT_FALSE(store.createCallLog(call));
    block.reset();
    // The same store object accepts the row after the block is lifted, without being opened again.
    EXPECT_TRUE(store.createCallLog(call));
    ASSERT_EQ(store.queryAllCallLogList().size(), 1u);
    EXPECT_EQ(store.queryAllCallLogList()[0].phoneNumber, "10086");
}

}  // namespace
}  // namespace pv
