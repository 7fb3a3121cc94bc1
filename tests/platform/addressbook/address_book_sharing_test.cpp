// Programs and handles that share the address book take turns on it, for a
// bounded time; a book that cannot be used says which file and why.
#include "platform/addressbook/address_book.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/paths.h"
#include "peers/support/child_process.h"
#include "platform/addressbook/address_book_error.h"
#include "sqlite/pv_database.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

fs::path writeCard(const fs::path& file, const std::string& first) {
    std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;" << first
                                          << ";;;\r\nTEL:13800000001\r\nEND:VCARD\r\n";
    return file;
}

std::vector<std::string> sortedFirstNames() {
    std::vector<std::string> names;
    for (const auto& p : ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr)))
        names.push_back(ABRecordCopyValue(p, kABPersonFirstNameProperty).string());
    std::sort(names.begin(), names.end());
    return names;
}

ABRecordRef person(const char* first) {
    auto p = ABPersonCreate();
    EXPECT_TRUE(ABRecordSetValue(p, kABPersonFirstNameProperty, first, nullptr));
    return p;
}

// Two imports started at once into a home without an address book: both
// make the book, switching the new file to WAL at the same moment. One used
// to fail at once ("database is locked") and lose its card.
TEST(SharedAddressBook, TwoProgramsImportingIntoANewHomeAtOnceBothStoreTheirCards) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        test::TempHome home;
        struct Program {
            fs::path card, output;
            std::unique_ptr<test::ChildProcess> process;
        };
        std::vector<Program> programs;
        for (const std::string name : {"Anna", "Bert"}) {
            Program p{writeCard(home.path() / (name + ".vcf"), name), home.path() / (name + ".out"), nullptr};
            programs.push_back(std::move(p));
        }
        for (Program& p : programs)
            p.process = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
                .arguments = {PV_PARLAVOX_PROGRAM, "--import-contacts", p.card.string()},
                .output = p.output,
                .environment = {{"PARLAVOX_HOME", home.path().string()}}});
        for (Program& p : programs) {
            EXPECT_EQ(p.process->wait(std::chrono::minutes(2)), 0) << test::fileBytes(p.output);
            EXPECT_NE(test::fileBytes(p.output).find(p.card.string() + ": 1 card imported"), std::string::npos)
                << test::fileBytes(p.output);
        }
        EXPECT_EQ(sortedFirstNames(), (std::vector<std::string>{"Anna", "Bert"}));
        if (HasFailure()) return;
    }
}

// Another program holding a new, empty book while it makes it: switching
// the file to WAL must write, and SQLite answers busy at once there rather
// than wait. The open waits its turn all the same: it fails, saying so, only
// when the holder keeps the book past the wait, and opens once it lets go.
TEST(SharedAddressBook, AnOpenWaitsItsTurnOnANewBookAnotherProgramHolds) {
    test::TempHome home;
    const fs::path file = ABAddressBookFilePath();
    ASSERT_TRUE(fs::create_directories(file.parent_path()));
    std::ofstream{file};
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Error error;
    EXPECT_EQ(ABAddressBookCreate(&error), nullptr);
    EXPECT_EQ(error.localizedDescription(),
              "The address book " + file.string() + " could not be opened: another program is using it (database is locked)");
    EXPECT_EQ(ABErrorFailureCause(error), ABFailureCause::Busy);

    // The holder lets go as soon as the open says it waits.
    test::LogCapture log;
    std::atomic<bool> opened{false};
    std::thread holder([&] {
        while (!opened && !log.contains(file.string() + " is busy; waiting"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    const auto book = ABAddressBookCreate(&error);
    opened = true;
    holder.join();
    sqlite3_close(other);
    ASSERT_NE(book, nullptr) << error.localizedDescription();
    ASSERT_TRUE(ABAddressBookAddRecord(book, person("Anna"), nullptr));
    EXPECT_TRUE(ABAddressBookSave(book, &error)) << error.localizedDescription();
    EXPECT_EQ(sortedFirstNames(), std::vector<std::string>{"Anna"});
}

// Every failure of the book names the file and what is in the way: the
// library's own words ("unable to open database file", "attempt to write a
// readonly database", "no such column: id") say neither which file nor why.
TEST(SharedAddressBook, ABookThatCannotBeUsedSaysWhichFileAndWhy) {
    struct Case {
        const char* what;
        // Puts the obstacle in the way of the book at file (made, with one
        // card, and closed), and gives the rest of the message it causes
        // after "The address book <file> could not be ...".
        std::function<std::string(const fs::path& file, std::optional<test::WriteBlock>& block)> obstruct;
        ABFailureCause cause;
    };
    const auto blocked = [](const fs::path& path, std::optional<test::WriteBlock>& block) {
        block.emplace(path);
        return block->holds();
    };
    const Case cases[] = {
        {"its folder held unwritable",
         [&](const fs::path& file, std::optional<test::WriteBlock>& block) -> std::string {
             if (!blocked(file.parent_path(), block)) return {};
             return "opened: its folder " + file.parent_path().string() + " cannot be written (" + block->reason() +
                    "; unable to open database file)";
         },
         ABFailureCause::CannotOpen},
        {"a folder where its WAL goes",
         [](const fs::path& file, std::optional<test::WriteBlock>&) -> std::string {
             fs::create_directory(file.string() + "-wal");
             return "opened: " + file.string() + "-wal is a folder (unable to open database file)";
         },
         ABFailureCause::CannotOpen},
        {"a folder where its shared memory goes",
         [](const fs::path& file, std::optional<test::WriteBlock>&) -> std::string {
             fs::create_directory(file.string() + "-shm");
             return "written: " + file.string() + "-shm is a folder (attempt to write a readonly database)";
         },
         ABFailureCause::NotWritable},
        {"the file held unwritable",
         [&](const fs::path& file, std::optional<test::WriteBlock>& block) -> std::string {
             if (!blocked(file, block)) return {};
             return "written: " + file.string() + " cannot be written (" + block->reason() +
                    "; attempt to write a readonly database)";
         },
         ABFailureCause::NotWritable},
        {"its WAL held unwritable",
         [&](const fs::path& file, std::optional<test::WriteBlock>& block) -> std::string {
             std::ofstream{file.string() + "-wal"};
             if (!blocked(file.string() + "-wal", block)) return {};
             return "written: " + file.string() + "-wal cannot be written (" + block->reason() +
                    "; attempt to write a readonly database)";
         },
         ABFailureCause::NotWritable},
        {"another program's tables at its name",
         [](const fs::path& file, std::optional<test::WriteBlock>&) -> std::string {
             fs::remove(file);
             PVDatabase other(file.string());
             EXPECT_TRUE(other.open());
             EXPECT_TRUE(other.executeUpdate("CREATE TABLE record (rid INTEGER, kind TEXT)"));
             return "opened: it is not an address book (its table record has no column id)";
         },
         ABFailureCause::NotAnAddressBook},
        {"its folder cannot be made",
         [&](const fs::path& file, std::optional<test::WriteBlock>& block) -> std::string {
             fs::remove_all(file.parent_path());
             if (!blocked(file.parent_path().parent_path(), block)) return {};
             return "opened: its folder " + file.parent_path().string() + " cannot be made (" + block->reason() + ")";
         },
         ABFailureCause::CannotOpen},
    };
    std::vector<std::string> notBlockable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const fs::path file = ABAddressBookFilePath();
        {
            auto book = ABAddressBookCreate(nullptr);
            ASSERT_TRUE(book);
            ASSERT_TRUE(ABAddressBookAddRecord(book, person("Kept"), nullptr));
            ASSERT_TRUE(ABAddressBookSave(book, nullptr));
        }
        std::optional<test::WriteBlock> block;
        const std::string rest = c.obstruct(file, block);
        if (rest.empty()) {
            notBlockable.push_back(c.what);
            continue;
        }
        const std::string expected = "The address book " + file.string() + " could not be " + rest;
        Error error;
        auto book = ABAddressBookCreate(&error);
        if (rest.rfind("opened: ", 0) == 0) {
            EXPECT_EQ(book, nullptr);
        } else {
            ASSERT_NE(book, nullptr) << error.localizedDescription();
            EXPECT_EQ(ABAddressBookCopyArrayOfAllPeople(book).size(), 1u);
            ASSERT_TRUE(ABAddressBookAddRecord(book, person("New"), nullptr));
            EXPECT_FALSE(ABAddressBookSave(book, &error));
        }
        EXPECT_EQ(error.localizedDescription(), expected);
        EXPECT_EQ(ABErrorFailureCause(error), c.cause);
    }
    if (!notBlockable.empty())
        GTEST_SKIP() << "this user can neither hold files immutable nor be kept out by permissions: "
                     << notBlockable.size() << " cases not run, the first " << notBlockable.front();
}

}  // namespace
}  // namespace pv
