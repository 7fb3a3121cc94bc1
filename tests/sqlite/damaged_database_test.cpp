#include "sqlite/damaged_database.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The file goes aside with every journal beside it, to a name free for all of
// them: a journal kept from an earlier damaged file is not overwritten.
TEST(DamagedDatabaseTest, AFileGoesAsideWithItsJournalsToANameFreeForAll) {
    test::TempHome home;
    const fs::path file = home.path() / "store.db";
    write(file, "damaged");
    write(file.string() + "-wal", "its wal");
    write(file.string() + "-shm", "its shared memory");
    write(file.string() + ".damaged-wal", "the wal of an earlier one");

    std::string why;
    const auto aside = setDatabaseAside(file, ".damaged", &why);
    ASSERT_TRUE(aside) << why;
    EXPECT_EQ(aside->string(), file.string() + ".damaged.2");
    EXPECT_EQ(test::fileBytes(*aside), "damaged");
    EXPECT_EQ(test::fileBytes(aside->string() + "-wal"), "its wal");
    EXPECT_EQ(test::fileBytes(aside->string() + "-shm"), "its shared memory");
    EXPECT_EQ(test::fileBytes(file.string() + ".damaged-wal"), "the wal of an earlier one");
    for (const char* left : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(file.string() + left)) << left;
}

// A journal that cannot be moved would be played into the new file made in
// the old one's place: then nothing moves, and why is logged.
TEST(DamagedDatabaseTest, AJournalThatCannotBeMovedKeepsTheFileWhereItIs) {
    test::TempHome home;
    // The journal's name beside the kept file is longer than a name may be.
    const fs::path file = home.path() / (std::string(240, 'd') + ".db");
    const fs::path journal = file.string() + "-journal";
    write(file, "damaged");
    write(journal, "its journal");

    test::LogCapture log;
    EXPECT_EQ(keepDamagedDatabaseAside(file, Paths::identityOf(file), "store"), DamagedDatabase::LeftInPlace);
    EXPECT_EQ(test::fileBytes(file), "damaged");
    EXPECT_EQ(test::fileBytes(journal), "its journal");
    EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
    EXPECT_TRUE(log.contains(file.string() + " is damaged and cannot be moved aside (cannot move " + journal.string()))
        << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_TRUE(log.contains("File name too long"));
}

// Two openers found the same file damaged. The first keeps it aside and a new
// file takes its place, with what is written to it; the second then leaves
// that new file alone, however it was told of the damage.
TEST(DamagedDatabaseTest, TheSecondOpenerOfADamagedFileLeavesTheNewOneAlone) {
    for (const bool damageKnown : {true, false}) {
        SCOPED_TRACE(damageKnown ? "damage known from opening" : "damage found by the check");
        test::TempHome home;
        const fs::path file = home.path() / "store.db";
        write(file, std::string(8192, 'x'));
        PVDatabase first(file.string()), second(file.string());
        ASSERT_TRUE(first.open());
        ASSERT_TRUE(second.open());
        const auto damage = damageKnown ? std::optional<std::string>("file is not a database") : std::nullopt;

        fs::path aside;
        ASSERT_EQ(setAsideIfDamaged(first, "store", damage, &aside), DamagedDatabase::KeptAside);
        EXPECT_EQ(aside, file.string() + ".damaged");
        PVDatabase fresh(file.string());
        ASSERT_TRUE(fresh.open());
        ASSERT_TRUE(fresh.executeUpdate("CREATE TABLE t (v TEXT)"));
        ASSERT_TRUE(fresh.executeUpdate("INSERT INTO t VALUES ('written to the new file')"));

        test::LogCapture log;
        EXPECT_EQ(setAsideIfDamaged(second, "store", damage), DamagedDatabase::Replaced);
        EXPECT_FALSE(fs::exists(file.string() + ".damaged.2"));
        EXPECT_EQ(test::fileBytes(aside), std::string(8192, 'x'));
        auto rs = fresh.executeQuery("SELECT v FROM t");
        ASSERT_TRUE(rs && rs->next()) << fresh.lastErrorMessage();
        EXPECT_EQ(rs->stringForColumnIndex(0), "written to the new file");
        rs.reset();
        EXPECT_EQ(Paths::identityOf(file), fresh.openedFile());
        EXPECT_TRUE(log.contains(file.string() + " is no longer the file found damaged"));
    }
}

}  // namespace
}  // namespace pv
