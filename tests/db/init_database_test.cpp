#include "db/init_database.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.h"
#include "sqlite/pv_database_additions.h"
#include "core/paths.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::LogCapture;

const char* const kTables[] = {"ab_register_status", "community_buddy", "kv_call_log", "kv_call_log_detail"};

TEST(InitDatabaseTest, AFreshHomeGetsTheFileWithAllFourTablesInOneTransaction) {
    test::TempHome home;
    EXPECT_EQ(InitDatabase::databasePath(), home.path() / "Documents" / "Parlavox.dat");

    LogCapture log;
    auto db = InitDatabase::openApplicationDatabase();
    ASSERT_TRUE(db->sqliteHandle());
    EXPECT_TRUE(db->shouldCacheStatements());
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Documents" / "Parlavox.dat"));
    for (const char* table : kTables) EXPECT_TRUE(tableExists(*db, table)) << table;
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(db->inTransaction());

    // A second launch creates nothing and keeps the rows.
    ASSERT_TRUE(db->executeUpdate("insert into kv_call_log (phoneNumber) values (?)", "10086"));
    db.reset();
    db = InitDatabase::openApplicationDatabase();
    const std::string tables = InitDatabase::queryExistTables(*db);
    for (const char* table : kTables) EXPECT_NE(tables.find(std::string(",") + table + ","), std::string::npos);
    EXPECT_EQ(stringForQuery(*db, "select phoneNumber from kv_call_log"), "10086");
    EXPECT_TRUE(log.empty());
}

TEST(InitDatabaseTest, OnlyMissingTablesAreCreatedByWholeName) {
    test::TempHome home;
    ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
    {
        PVDatabase db(InitDatabase::databasePath().string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE kv_call_log_detail (pk INTEGER, mine TEXT)"));
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE other_stuff (x)"));
    }
    auto db = InitDatabase::openApplicationDatabase();
    for (const char* table : kTables) EXPECT_TRUE(tableExists(*db, table)) << table;
    // The existing table is used as it is.
    EXPECT_TRUE(columnExists(*db, "kv_call_log_detail", "mine"));
    EXPECT_TRUE(tableExists(*db, "other_stuff"));
    EXPECT_NE(InitDatabase::queryExistTables(*db).find(",sqlite_sequence,"), std::string::npos);
}

// The plan of each call-log read: an index walk, never a scan with a sort.
std::string queryPlan(PVDatabase& db, const std::string& sql) {
    std::string plan;
    auto rs = db.executeQuery("EXPLAIN QUERY PLAN " + sql);
    while (rs && rs->next()) plan += rs->stringForColumn("detail").value_or("") + "; ";
    return plan;
}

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
        EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << sql << ": " << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << ": " << plan;
    }
    EXPECT_EQ(stringForQuery(*db, "select phoneNumber from kv_call_log"), "10086");
    EXPECT_TRUE(log.empty());
}

TEST(InitDatabaseTest, ACorruptFileGivesLoggedFailuresAndNoTables) {
    test::TempHome home;
    ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
    {
        std::ofstream garbage(InitDatabase::databasePath(), std::ios::binary);
        for (int i = 0; i < 512; ++i) garbage << "not a database at all ";
    }
    LogCapture log;
    auto db = InitDatabase::openApplicationDatabase();
    EXPECT_FALSE(InitDatabase::initParlavoxDataBase(*db));
    EXPECT_TRUE(log.contains("(26: file is not a database)"));
    EXPECT_FALSE(tableExists(*db, "kv_call_log"));
    // Later statements fail without bringing anything down.
    EXPECT_FALSE(db->executeUpdate("insert into kv_call_log (phoneNumber) values (?)", "1"));
    EXPECT_EQ(db->executeQuery("select * from kv_call_log"), nullptr);
}

TEST(InitDatabaseTest, AFileThatCannotBeOpenedIsLogged) {
    test::TempHome home;
    // A folder where the file should be.
    ASSERT_TRUE(Paths::ensureDirectory(InitDatabase::databasePath()));
    LogCapture log;
    auto db = InitDatabase::openApplicationDatabase();
    EXPECT_EQ(db->sqliteHandle(), nullptr);
    EXPECT_TRUE(log.contains("error opening!: 14"));
    EXPECT_TRUE(log.contains("Failed to open database."));
    EXPECT_FALSE(db->executeUpdate("insert into kv_call_log (phoneNumber) values (?)", "1"));
    EXPECT_FALSE(db->beginTransaction());
}

TEST(InitDatabaseTest, CommunityBuddyKeysIncludeTheRecordIdEvenWhenItIsMinusOne) {
    test::TempHome home;
    auto db = InitDatabase::openApplicationDatabase();
    const char* insert = "insert into community_buddy (wUid, wType, abUid) values (?, ?, ?)";
    EXPECT_TRUE(db->executeUpdate(insert, "u1", "addr", -1));
    EXPECT_TRUE(db->executeUpdate(insert, "u1", "addr", 5));
    LogCapture log;
    EXPECT_FALSE(db->executeUpdate(insert, "u1", "addr", -1));
    EXPECT_EQ(intForQuery(*db, "select count(*) from community_buddy"), 2);
}

}  // namespace
}  // namespace pv
