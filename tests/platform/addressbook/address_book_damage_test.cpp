// An address book whose file is damaged, and failures that say what failed.
#include "platform/addressbook/address_book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "core/paths.h"
#include "core/run_loop.h"
#include "peers/support/child_process.h"
#include "platform/addressbook/vcard.h"
#include "sqlite/pv_database.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

std::string randomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

ABRecordRef person(const char* first) {
    auto p = ABPersonCreate();
    EXPECT_TRUE(ABRecordSetValue(p, kABPersonFirstNameProperty, first, nullptr));
    return p;
}

std::vector<std::string> firstNames(const ABAddressBookRef& book) {
    std::vector<std::string> names;
    for (const auto& p : ABAddressBookCopyArrayOfAllPeople(book))
        names.push_back(ABRecordCopyValue(p, kABPersonFirstNameProperty).string());
    return names;
}

fs::path writeCard(const fs::path& file, const char* first) {
    std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;" << first
                                          << ";;;\r\nTEL:13800000001\r\nEND:VCARD\r\n";
    return file;
}

// A damaged address book used to leave the contacts tab empty and every
// import and export failing until the user deleted it by hand. It is kept
// aside, byte for byte and with its journals, and a new one takes its place.
TEST(DamagedAddressBook, IsKeptAsideWithItsJournalsAndANewOneTakesItsPlace) {
    struct Case {
        const char* what;
        void (*damage)(const fs::path& file);
    };
    const Case cases[] = {
        {"random bytes, with journals beside it",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << randomBytes(64 * 1024);
             std::ofstream(file.string() + "-wal", std::ios::binary) << "its wal";
             std::ofstream(file.string() + "-shm", std::ios::binary) << "its shared memory";
         }},
        {"truncated in the middle of its pages",
         [](const fs::path& file) {
             {
                 auto book = ABAddressBookCreate(nullptr);
                 for (int i = 0; i < 300; ++i)
                     ASSERT_TRUE(ABAddressBookAddRecord(book, person(("name " + std::to_string(i)).c_str()), nullptr));
                 ASSERT_TRUE(ABAddressBookSave(book, nullptr));
             }
             // Every connection is closed: the file holds every page.
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const fs::path file = ABAddressBookFilePath();
        ASSERT_TRUE(fs::create_directories(file.parent_path()));
        c.damage(file);
        const std::string damaged = test::fileBytes(file);
        const std::string wal = test::fileBytes(file.string() + "-wal");

        test::LogCapture log;
        Error error;
        auto book = ABAddressBookCreate(&error);
        ASSERT_TRUE(book) << error.localizedDescription();
        const std::string aside = file.string() + ".damaged";
        EXPECT_EQ(test::fileBytes(aside), damaged);
        EXPECT_EQ(test::fileBytes(aside + "-wal"), wal);
        EXPECT_TRUE(log.contains(file.string() + " is damaged: "));
        EXPECT_TRUE(
            log.contains(file.string() + " was damaged; it is kept as " + aside + " and a new address book is made"));
        EXPECT_EQ(ABAddressBookGetPersonCount(book), 0);

        // The new one takes contacts and keeps them; it is not set aside again.
        const fs::path card = writeCard(home.path() / "card.vcf", "New");
        EXPECT_EQ(ABAddressBookImportVCardFile(book, card, &error), 1) << error.localizedDescription();
        book.reset();
        log.clear();
        EXPECT_EQ(firstNames(ABAddressBookCreate(nullptr)), std::vector<std::string>{"New"});
        EXPECT_FALSE(fs::exists(aside + ".2"));
        EXPECT_TRUE(log.empty()) << log.lines().front();
    }
}

// A phone that is running reads its address book through a handle it keeps.
// The book is damaged under it and the contacts import of the command line
// (another program) sets it aside: the phone hears of the change and reads
// the new book, as it does for any change.
TEST(DamagedAddressBook, ARunningPhoneReadsTheNewBookWhenTheCommandLineReplacedIt) {
    test::TempHome home;
    struct Phone {
        ABAddressBookRef book = ABAddressBookCreate(nullptr);
        int changes = 0;
        Phone() { ABAddressBookRegisterExternalChangeCallback(book, count, this); }
        ~Phone() { ABAddressBookUnregisterExternalChangeCallback(book, count, this); }
        static void count(ABAddressBook*, const Value&, void* self) { ++static_cast<Phone*>(self)->changes; }
    } phone;
    ASSERT_TRUE(phone.book);
    {
        auto writer = ABAddressBookCreate(nullptr);
        ASSERT_TRUE(ABAddressBookAddRecord(writer, person("Old"), nullptr));
        ASSERT_TRUE(ABAddressBookSave(writer, nullptr));
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return phone.changes == 1; }, std::chrono::seconds(30)));
    ASSERT_EQ(firstNames(phone.book), std::vector<std::string>{"Old"});

    const fs::path file = ABAddressBookFilePath();
    {
        // What was saved reaches the file itself, which is then damaged in place.
        PVDatabase other(file.string());
        ASSERT_TRUE(other.open());
        auto checkpoint = other.executeQuery("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint && checkpoint->next());
        ASSERT_EQ(checkpoint->intForColumnIndex(0), 0) << "the checkpoint was held up";
    }
    std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << randomBytes(fs::file_size(file));
    const fs::path card = writeCard(home.path() / "card.vcf", "Imported");
    const fs::path output = home.path() / "program.out";
    test::ChildProcess program({.arguments = {PV_PARLAVOX_PROGRAM, "--import-contacts", card.string()},
                                .output = output,
                                .environment = {{"PARLAVOX_HOME", home.path().string()}}});
    ASSERT_TRUE(program.running());
    EXPECT_EQ(program.wait(std::chrono::minutes(2)), 0);
    const std::string printed = test::fileBytes(output);
    EXPECT_NE(printed.find(card.string() + ": 1 card imported"), std::string::npos) << printed;
    EXPECT_NE(printed.find("a new address book is made"), std::string::npos) << printed;
    EXPECT_TRUE(fs::exists(file.string() + ".damaged"));

    EXPECT_TRUE(RunLoop::main().runUntil([&] { return firstNames(phone.book) == std::vector<std::string>{"Imported"}; },
                                         std::chrono::seconds(30)))
        << "the phone still lists what it read before";
    EXPECT_GE(phone.changes, 2);

    // And it goes on following the new book.
    const int before = phone.changes;
    {
        auto writer = ABAddressBookCreate(nullptr);
        ASSERT_TRUE(ABAddressBookAddRecord(writer, person("Later"), nullptr));
        ASSERT_TRUE(ABAddressBookSave(writer, nullptr));
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return phone.changes > before; }, std::chrono::seconds(30)));
    EXPECT_EQ(firstNames(phone.book), (std::vector<std::string>{"Imported", "Later"}));
}

// Two programs open the same damaged book at once (two imports from the
// command line) and both find it damaged before either moves it: the test
// holds the lock they take turns under until both have said so. The first
// keeps it aside and makes a new book; the second leaves that new book alone
// rather than setting it aside too, and both cards are in it.
TEST(DamagedAddressBook, TwoProgramsThatFindItDamagedAtOnceKeepBothCards) {
    test::TempHome home;
    const fs::path file = ABAddressBookFilePath();
    ASSERT_TRUE(fs::create_directories(file.parent_path()));
    std::ofstream(file, std::ios::binary) << randomBytes(64 * 1024);
    const std::string damaged = test::fileBytes(file);

    struct Program {
        fs::path card, output;
        std::unique_ptr<test::ChildProcess> process;
    };
    std::vector<Program> programs;
    const auto saidDamaged = [&](const Program& p) {
        return test::fileBytes(p.output).find(file.string() + " is damaged: ") != std::string::npos;
    };
    {
        const Paths::SetAsideLock held(file.parent_path());
        for (const std::string name : {"Anna", "Bert"}) {
            Program p{writeCard(home.path() / (name + ".vcf"), name.c_str()), home.path() / (name + ".out"), nullptr};
            p.process = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
                .arguments = {PV_PARLAVOX_PROGRAM, "--import-contacts", p.card.string()},
                .output = p.output,
                .environment = {{"PARLAVOX_HOME", home.path().string()}}});
            ASSERT_TRUE(p.process->running());
            programs.push_back(std::move(p));
        }
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return std::all_of(programs.begin(), programs.end(), saidDamaged); }, std::chrono::minutes(2)))
            << test::fileBytes(programs[0].output) << test::fileBytes(programs[1].output);
    }
    for (const Program& p : programs) {
        EXPECT_EQ(p.process->wait(std::chrono::minutes(2)), 0);
        EXPECT_NE(test::fileBytes(p.output).find(p.card.string() + ": 1 card imported"), std::string::npos)
            << test::fileBytes(p.output);
    }
    auto names = firstNames(ABAddressBookCreate(nullptr));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bert"}));
    EXPECT_EQ(test::fileBytes(file.string() + ".damaged"), damaged);
    EXPECT_FALSE(fs::exists(file.string() + ".damaged.2"));
}

// What failed is said: opening the address book, reading it or writing it.
TEST(DamagedAddressBook, EachFailureSaysWhetherOpeningReadingOrWritingFailed) {
    {
        test::TempHome home;
        // A folder where the file should be: the failure names the file and
        // what is in the way. A caller that takes no error (the contacts
        // screen, a look-up by number) has it logged, once while it lasts.
        ASSERT_TRUE(fs::create_directories(ABAddressBookFilePath()));
        const std::string failure = "The address book " + ABAddressBookFilePath().string() + " could not be opened: " +
                                    ABAddressBookFilePath().string() + " is a folder (unable to open database file)";
        Error error;
        EXPECT_EQ(ABAddressBookCreate(&error), nullptr);
        EXPECT_EQ(error.localizedDescription(), failure);
        test::LogCapture log;
        EXPECT_EQ(ABAddressBookCreate(nullptr), nullptr);
        EXPECT_EQ(ABAddressBookCreate(nullptr), nullptr);
        const auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "address book: " + failure), 1) << lines.back();
        // Once the book opens again, a later failure is logged again.
        fs::remove(ABAddressBookFilePath());
        EXPECT_TRUE(ABAddressBookCreate(nullptr));
        fs::remove(ABAddressBookFilePath());
        ASSERT_TRUE(fs::create_directories(ABAddressBookFilePath()));
        EXPECT_EQ(ABAddressBookCreate(nullptr), nullptr);
        const auto later = log.lines();
        EXPECT_EQ(std::count(later.begin(), later.end(), "address book: " + failure), 2);
    }
    test::TempHome home;
    auto book = ABAddressBookCreate(nullptr);
    ASSERT_TRUE(ABAddressBookAddRecord(book, person("Kept"), nullptr));
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    {
        // Another program takes a table away under the open handle.
        PVDatabase other(ABAddressBookFilePath().string());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.executeUpdate("DROP TABLE value"));
    }
    const fs::path out = home.path() / "out.vcf";
    Error error;
    EXPECT_FALSE(ABAddressBookExportVCardFile(book, out, &error));
    const std::string file = ABAddressBookFilePath().string();
    EXPECT_EQ(error.localizedDescription(), "The address book " + file + " could not be read: no such table: value");
    EXPECT_FALSE(fs::exists(out));

    EXPECT_EQ(ABAddressBookImportVCardFile(book, writeCard(home.path() / "card.vcf", "New"), &error), -1);
    EXPECT_EQ(error.localizedDescription(), "The address book " + file + " could not be written: no such table: value");
}

}  // namespace
}  // namespace pv
