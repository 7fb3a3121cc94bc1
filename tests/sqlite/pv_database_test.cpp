/*
 * Exercises PVDatabase and its result sets against real SQLite files in a temporary home. It
 * covers opening and closing, binding values by kind, reading columns by name, statement caching,
 * format-string statements, transactions, the schema helpers, read-only and unwritable files, and
 * the busy retry. The fixture opens a fresh test.db holding one table t with an integer key and
 * text, real and blob columns. Most tests write through db_ and read back through the single-value
 * helpers. A LogCapture is created just before a step whose logged text is checked. Tests that
 * need an unwritable file skip when storeHeldUnwritable returns null.
 */
#include "sqlite/pv_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "support/log_capture.h"
#include "sqlite/pv_database_additions.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

using test::LogCapture;

// SetUp asserts, so a failed open or create stops the test before its body runs.
class PVDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (home_.path() / "test.db").string();
        db_ = PVDatabase::databaseWithPath(path_);
        ASSERT_TRUE(db_->open());
        // k is an INTEGER PRIMARY KEY and so is the rowid; lastInsertRowId therefore returns the
        // inserted k.
        ASSERT_TRUE(db_->executeUpdate("create table t (k INTEGER PRIMARY KEY, v text, r REAL, b blob)"));
    }

    test::TempHome home_;
    std::string path_;
    std::shared_ptr<PVDatabase> db_;
};

// Opening a connection that is already open succeeds and keeps the same sqlite3 handle.
TEST_F(PVDatabaseTest, OpenTwiceKeepsTheConnectionAndNoPathIsInMemory) {
    sqlite3* handle = db_->sqliteHandle();
    EXPECT_TRUE(db_->open());
    EXPECT_EQ(handle, db_->sqliteHandle());

    // A null path gives an in-memory database, and no file named ":memory:" appears in the home.
    PVDatabase memory(std::nullopt);
    ASSERT_TRUE(memory.open());
    EXPECT_TRUE(memory.executeUpdate("create table m (x)"));
    // Looking up "M" finds the table created as "m": table names match without regard to case.
    EXPECT_TRUE(tableExists(memory, "M"));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / ":memory:"));
    EXPECT_TRUE(memory.goodConnection());
    EXPECT_TRUE(memory.close());
    EXPECT_FALSE(memory.goodConnection());
}

TEST_F(PVDatabaseTest, WrittenRowsSurviveReopening) {
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, v) values (?, ?)", 7, "seven"));
    // Close drops the handle; a second object on the same path reads the row back from disk.
    ASSERT_TRUE(db_->close());
    EXPECT_EQ(db_->sqliteHandle(), nullptr);

    auto again = PVDatabase::databaseWithPath(path_);
    ASSERT_TRUE(again->open());
    EXPECT_EQ(stringForQuery(*again, "select v from t where k = ?", 7), "seven");
}

// The files hold the user's data: new ones (and their journals) are the
// user's only, whichever way they are opened.
TEST_F(PVDatabaseTest, NewFilesAreReadableByTheUserOnly) {
    // Masking with perms::all keeps only the permission bits, so the result compares equal to
    // exactly owner read and write (0600).
    auto modeOf = [](const std::filesystem::path& p) {
        return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(modeOf(path_), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto other = home_.path() / "other.db";
    PVDatabase db(other.string());
    // Explicit flags with CREATE give the same owner-only mode as a plain open.
    ASSERT_TRUE(db.openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(db.executeUpdate("create table x (y)"));
    EXPECT_EQ(modeOf(other), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Opening without the right to create makes nothing.
    PVDatabase missing((home_.path() / "missing.db").string());
    // Without SQLITE_OPEN_CREATE the open fails and leaves no file behind.
    EXPECT_FALSE(missing.openWithFlags(SQLITE_OPEN_READWRITE));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "missing.db"));
}

TEST_F(PVDatabaseTest, PreparationFailuresAreSilentForQueriesAndFailUpdates) {
    LogCapture log;
    // While error logging is off, a query that fails to prepare returns null and logs nothing, and
    // the update form returns false.
    EXPECT_EQ(db_->executeQuery("select * from no_such_table"), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(db_->executeUpdate("insert into no_such_table values (1)"));

    Error error;
    // The Error form reports SQLite's code, 1 (SQLITE_ERROR), with SQLite's message in the domain
    // field.
    EXPECT_FALSE(db_->update("insert into no_such_table values (?)", &error, 1));
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_EQ(error.domain, "no such table: no_such_table");

    // Once logging is on, the same failure logs the code and message, then the SQL.
    db_->setLogsErrors(true);
    EXPECT_EQ(db_->executeQuery("select * from no_such_table"), nullptr);
    EXPECT_TRUE(log.contains("DB Error: 1 \"no such table: no_such_table\""));
    EXPECT_TRUE(log.contains("DB Query: select * from no_such_table"));
}

TEST_F(PVDatabaseTest, ConstraintViolationIsLoggedAndTheConnectionStaysUsable) {
    ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (?)", 1));
    LogCapture log;
    // The duplicate key fails at step with 19 (SQLITE_CONSTRAINT), which is logged and sets
    // hadError. The very next insert still succeeds, so the count is 2.
    EXPECT_FALSE(db_->executeUpdate("insert into t (k) values (?)", 1));
    EXPECT_TRUE(log.contains("Unknown error calling sqlite3_step (19: UNIQUE constraint failed: t.k) eu"));
    EXPECT_TRUE(log.contains("DB Query: insert into t (k) values (?)"));
    EXPECT_TRUE(db_->hadError());
    EXPECT_TRUE(db_->executeUpdate("insert into t (k) values (?)", 2));
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 2);
}

TEST_F(PVDatabaseTest, NullColumnsGiveEmptyAnswersAndNamesMatchInAnyCase) {
    // nullptr and an empty Value both bind as NULL.
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, v, r, b) values (?, ?, ?, ?)", 1, nullptr, Value(), Value()));
    auto rs = db_->executeQuery("select k AS pk, v, r, b from t");
    ASSERT_TRUE(rs && rs->next());
    // A NULL column reads as nullopt from the optional getters and as 0 from intForColumn. The
    // alias pk is found as "PK", and "V" is found as "v".
    EXPECT_EQ(rs->stringForColumn("v"), std::nullopt);
    EXPECT_EQ(rs->intForColumn("v"), 0);
    EXPECT_EQ(rs->dateForColumn("r"), std::nullopt);
    EXPECT_EQ(rs->dataForColumn("b"), std::nullopt);
    EXPECT_TRUE(rs->columnIsNull("V"));
    EXPECT_EQ(rs->objectForColumnName("v"), Value());
    EXPECT_EQ(rs->intForColumn("PK"), 1);

    LogCapture log;
    // An unknown column gives 0 or nullopt and logs a warning that names it.
    EXPECT_EQ(rs->intForColumn("nothing"), 0);
    EXPECT_EQ(rs->stringForColumn("Nothing"), std::nullopt);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'nothing'."));
}

TEST_F(PVDatabaseTest, ColumnNamesFoundInAnyOrderAndTheLastOfTwoEqualNamesWins) {
    // Columns a and A collide; the later one, index 2 with value 3, wins. resultDict therefore
    // holds three lower-case keys.
    auto rs = db_->executeQuery("select 1 as a, 2 as b, 3 as A, 4 as c");
    ASSERT_TRUE(rs && rs->next());
    // The names are looked up out of order, in mixed case and twice, so every lookup must resolve
    // through the same name-to-index map.
    const std::pair<const char*, int> lookups[] = {{"c", 4}, {"a", 3}, {"B", 2}, {"A", 3}, {"c", 4}, {"b", 2}};
    for (const auto& [name, value] : lookups) EXPECT_EQ(rs->intForColumn(name), value) << name;
    EXPECT_EQ(rs->columnIndexForName("a"), 2);
    EXPECT_EQ(rs->columnNameToIndexMap().at("a"), 2);
    EXPECT_EQ(rs->resultDict(), (Dictionary{{"a", Value(std::int64_t{3})}, {"b", Value(std::int64_t{2})},
                                            {"c", Value(std::int64_t{4})}}));
}

TEST_F(PVDatabaseTest, ValuesBindByTheirKind) {
    struct Case {
        const char* what;
        Value value;
        const char* storedType;
        Value readBack;
    };
    // typeof shows how each value was bound. true binds as integer 1, 5u binds as text "5", and a
    // Date binds as real seconds since 1970, which reads back as a plain double.
    const Case cases[] = {
        {"flag", Value(true), "integer", Value(1LL)},
        {"int", Value(-42), "integer", Value(-42LL)},
        {"64-bit", Value(1LL << 40), "integer", Value(1LL << 40)},
        {"unsigned", Value(5u), "text", Value("5")},
        {"double", Value(2.5), "real", Value(2.5)},
        {"text", Value("abc"), "text", Value("abc")},
        {"bytes", Value(Data{0, 1, 2, 255}), "blob", Value(Data{0, 1, 2, 255})},
        {"date", Value(Date{1300000000.25}), "real", Value(1300000000.25)},
        {"null", Value(), "null", Value()},
    };
    for (const auto& c : cases) {
        // The same value is bound twice: once into typeof and once to be read back.
        auto rs = db_->executeQuery("select typeof(?) AS kind, ? AS value", c.value, c.value);
        ASSERT_TRUE(rs && rs->next()) << c.what;
        EXPECT_EQ(rs->stringForColumn("kind"), c.storedType) << c.what;
        EXPECT_EQ(rs->objectForColumnName("value"), c.readBack) << c.what;
    }
}

TEST_F(PVDatabaseTest, DateAndBytesRoundTrip) {
    const Date when{1334567890.123456};
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, r, b) values (?, ?, ?)", 1, when, Data{9, 8, 7}));
    auto rs = db_->executeQuery("select r, b from t where k = ?", 1);
    ASSERT_TRUE(rs && rs->next());
    // The date is rebuilt from the stored real. dataNoCopyForColumn gives a view of the same three
    // bytes.
    EXPECT_DOUBLE_EQ(rs->dateForColumn("r")->secondsSince1970, when.secondsSince1970);
    EXPECT_EQ(rs->dataForColumn("b"), (Data{9, 8, 7}));
    auto view = rs->dataNoCopyForColumn("b");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), 3u);
    EXPECT_EQ((*view)[0], 9);
}

// Texts that would break SQL built by hand, or that stress the binding.
TEST_F(PVDatabaseTest, HostileTextsAreStoredAndReadBackIntact) {
    // These texts are SQL fragments with quotes, printf-style specifiers, an embedded NUL, bytes
    // that are not UTF-8, CJK text with an emoji, and one MiB of 'x'. Each must read back byte for
    // byte.
    const std::string texts[] = {
        "O'Brien",
        "\"; DROP TABLE t; --",
        "'); DELETE FROM t WHERE ('1'='1",
        "100% ? %@ %d",
        std::string("nul\0inside", 10),
        "\xff\xfe not UTF-8 \xc3",
        "张三 🙂",
        std::string(1 << 20, 'x'),
    };
    // k is incremented before use, so the keys are 1 to 8. The final count equal to k shows the
    // injected text changed no other rows.
    int k = 0;
    for (const auto& text : texts) {
        ASSERT_TRUE(db_->executeUpdate("insert into t (k, v) values (?, ?)", ++k, text));
        EXPECT_EQ(stringForQuery(*db_, "select v from t where k = ?", k), text) << k;
    }
    EXPECT_TRUE(tableExists(*db_, "t"));
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), k);
}

TEST_F(PVDatabaseTest, NextAfterTheLastRowClosesAndResetsTheStatement) {
    // Caching is on, and the two rows 1 and 2 must sum to 3 on both runs.
    db_->setShouldCacheStatements(true);
    for (int k = 1; k <= 2; ++k) ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (?)", k));

    for (int run = 0; run < 2; ++run) {
        auto rs = db_->executeQuery("select k from t order by k");
        ASSERT_TRUE(rs);
        int seen = 0;
        while (rs->next()) seen += rs->intForColumn("k");
        EXPECT_EQ(seen, 3);
        EXPECT_EQ(rs->statement(), nullptr);
        EXPECT_FALSE(rs->next());
    }
    // Both runs went through the one cached statement for this SQL, so its use count is 2.
    auto cached = db_->cachedStatementForQuery("select k from t order by k");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->useCount(), 2);
}

// The stores leave single-row result sets open and run the same lookup again
// within one turn; each run must start at its own first row.
TEST_F(PVDatabaseTest, ACachedStatementRunAgainWhileOpenGivesEachRunItsOwnRows) {
    db_->setShouldCacheStatements(true);
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, v) values (1, 'one'), (2, 'two')"));

    // first stays open on row 1 while the same SQL runs for k = 2. Both can read their own rows
    // only if the second run does not step the statement first still holds.
    auto first = db_->executeQuery("select v from t where k = ?", 1);
    ASSERT_TRUE(first && first->next());
    auto second = db_->executeQuery("select v from t where k = ?", 2);
    ASSERT_TRUE(second && second->next());
    EXPECT_EQ(first->stringForColumn("v"), "one");
    EXPECT_EQ(second->stringForColumn("v"), "two");

    // The insert, and the release of first, come before a third run, which must still start at its
    // own row.
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, v) values (3, 'three')"));
    first.reset();
    auto third = db_->executeQuery("select v from t where k = ?", 3);
    ASSERT_TRUE(third && third->next());
    EXPECT_EQ(third->stringForColumn("v"), "three");
}

TEST_F(PVDatabaseTest, ClosingTheConnectionClosesItsResultSets) {
    ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (1), (2)"));
    db_->setShouldCacheStatements(true);
    auto rs = db_->executeQuery("select k from t");
    ASSERT_TRUE(rs && rs->next());
    // Closing with a result set still open succeeds. The set then returns no more rows, loses its
    // parent and the cache is emptied.
    EXPECT_TRUE(db_->close());
    EXPECT_FALSE(rs->next());
    EXPECT_EQ(rs->parentDB(), nullptr);
    EXPECT_TRUE(db_->cachedStatements().empty());
}

TEST_F(PVDatabaseTest, AWrongNumberOfArgumentsIsRefused) {
    LogCapture log;
    // Too few arguments, no arguments, and an Array of two for one placeholder are all refused,
    // with "the bind count" logged and nothing inserted.
    EXPECT_FALSE(db_->executeUpdate("insert into t (k, v) values (?, ?)", 1));
    EXPECT_EQ(db_->executeQuery("select * from t where k = ?"), nullptr);
    EXPECT_FALSE(db_->executeUpdate("insert into t (k) values (?)", Array{1, 2}));
    EXPECT_TRUE(log.contains("the bind count"));
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 0);
}

TEST_F(PVDatabaseTest, FormatSpecifiersBecomeBoundArguments) {
    // Each specifier (%d, %@, %f, %lld, %s, %ld, %u, %qi, %i) becomes a bound argument, so "it's"
    // needs no quoting. %% inside a literal yields a single %.
    ASSERT_TRUE(db_->executeUpdateWithFormat("insert into t (k, v, r) values (%d, %@, %f)", 1, "it's", 0.5));
    ASSERT_TRUE(db_->executeUpdateWithFormat("insert into t (k, v) values (%lld, %s)", 2LL, "two"));
    ASSERT_TRUE(db_->executeUpdateWithFormat("insert into t (k, v) values (%ld, %u)", 3L, 7u));
    ASSERT_TRUE(db_->executeUpdateWithFormat("insert into t (k, v) values (%qi, 'a%%b')", 4LL));

    auto rs = db_->executeQueryWithFormat("select v, r from t where k = %i", 1);
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumn("v"), "it's");
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("r"), 0.5);
    EXPECT_EQ(stringForQuery(*db_, "select v from t where k = 2"), "two");
    EXPECT_EQ(stringForQuery(*db_, "select v from t where k = 3"), "7");
    EXPECT_EQ(stringForQuery(*db_, "select v from t where k = 4"), "a%b");
    // A lone "q" after the per cent sign is copied and takes no argument.
    auto lone = db_->executeQueryWithFormat("select 'a%qb' AS s");
    ASSERT_TRUE(lone && lone->next());
    EXPECT_EQ(lone->stringForColumn("s"), "aqb");

    LogCapture log;
    // A missing argument, an argument of the wrong kind and an extra argument each make the
    // statement fail; the count stays at the 4 rows inserted above.
    EXPECT_FALSE(db_->executeUpdateWithFormat("insert into t (k) values (%d)"));
    EXPECT_FALSE(db_->executeUpdateWithFormat("insert into t (k) values (%d)", "not a number"));
    EXPECT_FALSE(db_->executeUpdateWithFormat("insert into t (k) values (%d)", 8, 9));
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 4);
}

TEST_F(PVDatabaseTest, ReadOnlyConnectionRefusesWritesWithALoggedFailure) {
    ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (1)"));
    PVDatabase readOnly(path_);
    // A connection opened read-only fails at step with 8 (SQLITE_READONLY) and the row count stays
    // at 1.
    ASSERT_TRUE(readOnly.openWithFlags(SQLITE_OPEN_READONLY));
    LogCapture log;
    EXPECT_FALSE(readOnly.executeUpdate("insert into t (k) values (?)", 2));
    EXPECT_TRUE(log.contains("Unknown error calling sqlite3_step (8: attempt to write a readonly database) eu"));
    EXPECT_EQ(intForQuery(readOnly, "select count(*) from t"), 1);
}

// A store file of one table, closed, with the file or its WAL then held
// unwritable: SQLite opens such a file, or journal, for reading only and
// keeps the connection so. Null when this user cannot be kept out.
std::unique_ptr<test::WriteBlock> storeHeldUnwritable(const std::string& path, bool wal) {
    {
        // made is closed at the end of the block, before anything holds its file.
        PVDatabase made(path);
        EXPECT_TRUE(made.open());
        if (wal) EXPECT_EQ(stringForQuery(made, "PRAGMA journal_mode=WAL"), "wal");
        EXPECT_TRUE(made.executeUpdate("create table t (k INTEGER PRIMARY KEY)"));
    }
    const std::string held = wal ? path + "-wal" : path;
    // Opening in append mode creates the held file when closing left none, which a WAL can be
    // after its last connection closes, and leaves existing bytes untouched.
    std::ofstream{held, std::ios::app};
    auto block = std::make_unique<test::WriteBlock>(held);
    // If the block cannot hold the file, the caller gets null and skips.
    if (!block->holds()) block.reset();
    return block;
}

constexpr const char* kCannotBeKeptOut = "this user can neither hold a file immutable nor be kept out by permissions";

// A write refused because the file could not be written when the
// connection opened it is not refused for the connection's whole life: the
// first write after the file can be written again opens it again.
TEST_F(PVDatabaseTest, AFileThatCouldNotBeWrittenIsWrittenOnceItCanBe) {
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "its WAL held" : "the file held");
        const std::string path = (home_.path() / (wal ? "wal.db" : "file.db")).string();
        auto block = storeHeldUnwritable(path, wal);
        if (!block) GTEST_SKIP() << kCannotBeKeptOut;
        PVDatabase db(path);
        ASSERT_TRUE(db.open());
        // Holding the main file makes open fall back to read-only. Holding only the WAL does not,
        // yet writes still fail in both cases.
        EXPECT_EQ(db.openedReadOnly(), !wal);
        EXPECT_FALSE(db.executeUpdate("insert into t (k) values (1)"));
        EXPECT_FALSE(db.executeUpdate("insert into t (k) values (2)")) << "still held";
        // After the block is released, the next write opens the file again: it succeeds, the
        // connection is no longer read-only, and only row 3 exists because 1 and 2 never landed.
        block.reset();
        EXPECT_TRUE(db.executeUpdate("insert into t (k) values (3)"));
        EXPECT_FALSE(db.openedReadOnly());
        EXPECT_EQ(stringForQuery(db, "select group_concat(k) from t"), "3");
        EXPECT_TRUE(db.executeUpdate("insert into t (k) values (4)"));
        EXPECT_EQ(stringForQuery(db, "select group_concat(k) from t"), "3,4");
    }
}

// Not under what depends on the handle: an open transaction goes on with
// it, and a file put at the path meanwhile is not written in its place.
TEST_F(PVDatabaseTest, AConnectionIsNotOpenedAgainInsideATransactionNorOntoAnotherFile) {
    // Inside a transaction, releasing the block does not help: insert 1 still fails. After the
    // rollback, insert 2 succeeds.
    auto block = storeHeldUnwritable(path_ + ".held", false);
    if (!block) GTEST_SKIP() << kCannotBeKeptOut;
    PVDatabase db(path_ + ".held");
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.beginDeferredTransaction());
    block.reset();
    EXPECT_FALSE(db.executeUpdate("insert into t (k) values (1)"));
    ASSERT_TRUE(db.rollback());
    EXPECT_TRUE(db.executeUpdate("insert into t (k) values (2)"));

    // moved is opened while its file is held. The file is then renamed aside and a new file with
    // an empty t is created at the path. The failed write of 3, and the 0 rows in the new file,
    // show that moved did not reopen onto the replacement.
    block = storeHeldUnwritable(path_ + ".moved", false);
    PVDatabase moved(path_ + ".moved");
    ASSERT_TRUE(moved.open());
    block.reset();
    std::filesystem::rename(path_ + ".moved", path_ + ".aside");
    {
        PVDatabase replacement(path_ + ".moved");
        ASSERT_TRUE(replacement.open());
        ASSERT_TRUE(replacement.executeUpdate("create table t (k INTEGER PRIMARY KEY)"));
    }
    EXPECT_FALSE(moved.executeUpdate("insert into t (k) values (3)"));
    PVDatabase replacement(path_ + ".moved");
    ASSERT_TRUE(replacement.open());
    EXPECT_EQ(intForQuery(replacement, "select count(*) from t"), 0);
}

TEST_F(PVDatabaseTest, TransactionsCommitAndRollBack) {
    // beginTransaction sets inTransaction and inUse, and rollback clears inTransaction and drops
    // the insert.
    ASSERT_TRUE(db_->beginTransaction());
    EXPECT_TRUE(db_->inTransaction());
    EXPECT_TRUE(db_->inUse());
    ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (1)"));
    ASSERT_TRUE(db_->rollback());
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 0);

    ASSERT_TRUE(db_->beginDeferredTransaction());
    ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (2)"));
    // lastInsertRowId is 2 because k is the rowid. With no transaction left open, a second commit
    // fails.
    EXPECT_EQ(db_->lastInsertRowId(), 2);
    EXPECT_EQ(db_->changes(), 1);
    ASSERT_TRUE(db_->commit());
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 1);
    EXPECT_FALSE(db_->commit());
}

TEST_F(PVDatabaseTest, SchemaQuestions) {
    EXPECT_TRUE(tableExists(*db_, "T"));
    EXPECT_FALSE(tableExists(*db_, "t2"));
    EXPECT_TRUE(columnExists(*db_, "t", "V"));
    EXPECT_FALSE(columnExists(*db_, "t", "w"));
    // A name carrying quotes and SQL matches no table, and the next check shows t was not dropped.
    EXPECT_FALSE(columnExists(*db_, "t') ; drop table t; --", "v"));
    EXPECT_TRUE(tableExists(*db_, "t"));

    // The first schema row is t, and its resultDict gives its type as "table".
    auto schema = getSchema(*db_);
    ASSERT_TRUE(schema && schema->next());
    EXPECT_EQ(schema->stringForColumn("name"), "t");
    auto dict = schema->resultDict();
    ASSERT_TRUE(dict);
    EXPECT_EQ((*dict)["type"], Value("table"));

    Error error;
    EXPECT_TRUE(validateSQL(*db_, "select * from t", &error));
    EXPECT_FALSE(validateSQL(*db_, "select * from nowhere", &error));
    // validateSQL puts "NSCocoaErrorDomain" in the error domain and SQLite's message in the
    // description.
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.localizedDescription(), "no such table: nowhere");
    EXPECT_FALSE(db_->rekey("k"));
    EXPECT_FALSE(PVDatabase::sqliteLibVersion().empty());
}

TEST_F(PVDatabaseTest, SingleValueQueriesAnswerEmptyWhenNoRowComes) {
    // With no row, the string and date helpers answer nullopt and the int helper answers 0.
    EXPECT_EQ(stringForQuery(*db_, "select v from t"), std::nullopt);
    EXPECT_EQ(intForQuery(*db_, "select k from t"), 0);
    EXPECT_EQ(dateForQuery(*db_, "select r from t"), std::nullopt);
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, v, r) values (?, ?, ?)", 3, "x", 1.5));
    EXPECT_EQ(longForQuery(*db_, "select k from t"), 3);
    EXPECT_TRUE(boolForQuery(*db_, "select k from t"));
    EXPECT_DOUBLE_EQ(doubleForQuery(*db_, "select r from t"), 1.5);
    // The date helper reads the real 1.5 as seconds, so it equals Date{1.5}.
    EXPECT_EQ(dateForQuery(*db_, "select r from t"), Date{1.5});
}

TEST_F(PVDatabaseTest, ResultDictAndKvcMagicReadTheWholeRow) {
    ASSERT_TRUE(db_->executeUpdate("insert into t (k, v) values (?, ?)", 1, "one"));
    auto rs = db_->executeQuery("select k AS Key, v, r from t");
    ASSERT_TRUE(rs && rs->next());
    // resultDict lowers the alias Key to "key" and keeps the NULL r as a null value.
    auto dict = rs->resultDict();
    ASSERT_TRUE(dict);
    EXPECT_EQ((*dict)["key"], Value(1LL));
    EXPECT_EQ((*dict)["v"], Value("one"));
    EXPECT_TRUE((*dict)["r"].isNull());

    Dictionary seen;
    // kvcMagic passes only the two non-NULL columns, with names as written ("Key") and values as
    // text.
    rs->kvcMagic([&](const std::string& name, const std::string& text) { seen.set(name, text); });
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen["Key"], Value("1"));
}

// The busy retry, against a second connection holding an exclusive lock.

TEST_F(PVDatabaseTest, ABusyDatabaseIsRetriedUntilTheLockIsGone) {
    // other holds an open write transaction with an uncommitted row 100.
    PVDatabase other(path_);
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction());
    ASSERT_TRUE(other.executeUpdate("insert into t (k) values (100)"));

    // The lock is held for 150 ms from the moment the insert is about to
    // start, so the insert cannot be done sooner however the threads run.
    std::atomic<bool> inserting{false};
    // The holder commits 150 ms after the flag is set. The 100 ms lower bound leaves slack for
    // clock and scheduling, and a count of 2 shows both rows landed.
    std::thread holder([&] {
        while (!inserting) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        other.commit();
    });
    const auto start = std::chrono::steady_clock::now();
    inserting = true;
    EXPECT_TRUE(db_->executeUpdate("insert into t (k) values (?)", 1));
    holder.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 2);
}

// Returning 0 from a busy handler tells SQLite to stop waiting and report busy; the counter
// records each call.
int countBusyAnswers(void* counter, int) {
    ++*static_cast<std::atomic<int>*>(counter);
    return 0;  // answer busy at once
}

TEST_F(PVDatabaseTest, ABusyLimitGivesUpOnTheBusyAnswerAfterTheLimitPlusOne) {
    db_->setShouldCacheStatements(true);
    ASSERT_TRUE(db_->executeUpdate("insert into t (k) values (?)", 1));
    // The SQL was cached by the insert above; with a limit of 3, the locked insert sees five busy
    // answers before it fails.
    db_->setBusyRetryTimeout(3);
    std::atomic<int> busyAnswers{0};
    // Installing this handler on the handle replaces the one SQLite had there; busyAnswers
    // outlives every call it receives.
    sqlite3_busy_handler(db_->sqliteHandle(), countBusyAnswers, &busyAnswers);

    PVDatabase other(path_);
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction());
    LogCapture log;
    EXPECT_FALSE(db_->executeUpdate("insert into t (k) values (?)", 2));
    EXPECT_EQ(busyAnswers.load(), 5);
    EXPECT_TRUE(log.contains("Database busy"));

    busyAnswers = 0;
    // Whether preparing or stepping meets the lock, the fifth busy answer ends it.
    if (auto rs = db_->executeQuery("select k from t")) {
        EXPECT_FALSE(rs->next());
    }
    EXPECT_EQ(busyAnswers.load(), 5);
    ASSERT_TRUE(other.commit());
    // After the commit, the count is 1: the insert of 2 made under the lock never landed.
    EXPECT_EQ(intForQuery(*db_, "select count(*) from t"), 1);
}

}  // namespace
}  // namespace pv
