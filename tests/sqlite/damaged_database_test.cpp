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
    EXPECT_FALSE(keepDamagedDatabaseAside(file, "store"));
    EXPECT_EQ(test::fileBytes(file), "damaged");
    EXPECT_EQ(test::fileBytes(journal), "its journal");
    EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
    EXPECT_TRUE(log.contains(file.string() + " is damaged and cannot be moved aside (cannot move " + journal.string()))
        << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_TRUE(log.contains("File name too long"));
}

}  // namespace
}  // namespace pv
