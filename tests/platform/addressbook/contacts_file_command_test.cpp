#include "platform/addressbook/contacts_file_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/paths.h"
#include "core/run_loop.h"
#include "peers/support/child_process.h"
#include "platform/addressbook/address_book.h"
#include "sqlite/pv_database.h"
#include "sqlite/pv_database_additions.h"
#include "support/temp_home.h"

namespace pv {
namespace {

const char* const kSurnames[] = {"张", "王", "李", "赵", "欧阳"};

// n cards with a name and a mobile number each, and one empty card after
// the first; the empty card's BEGIN is on line 6.
std::filesystem::path writeCards(const std::filesystem::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < n; ++i) {
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" << kSurnames[i % 5] << ";名" << i << ";;;\r\nTEL;TYPE=CELL:138"
            << (10000000 + i) << "\r\nEND:VCARD\r\n";
        if (i == 0) out << "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n";
    }
    return file;
}

struct Outcome {
    std::optional<int> status;
    std::string out, err;
};

Outcome run(std::vector<const char*> args) {
    args.insert(args.begin(), "parlavox");
    std::ostringstream out, err;
    Outcome r;
    r.status = runContactsFileCommand(static_cast<int>(args.size()), args.data(), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A handle of the address book that counts the changes it is told of.
struct Listener {
    ABAddressBookRef book = ABAddressBookCreate(nullptr);
    int changes = 0;
    Listener() { ABAddressBookRegisterExternalChangeCallback(book, count, this); }
    ~Listener() { ABAddressBookUnregisterExternalChangeCallback(book, count, this); }
    static void count(ABAddressBook*, const Value&, void* self) { ++static_cast<Listener*>(self)->changes; }
};

// Five thousand people come in with one save of the address book (another
// handle hears of it once); the empty card is named by its file and line;
// the export writes them all and another home takes them back.
TEST(ContactsFileCommand, ImportsInOneSaveNamesTheCardsLeftOutAndExportsThemAgain) {
    test::TempHome home;
    const auto cards = writeCards(home.path() / "five thousand.vcf", 5000);
    Listener elsewhere;

    const Outcome imported = run({"--import-contacts", cards.c_str()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, cards.string() + ": 5000 cards imported, 1 left out\n");
    EXPECT_EQ(imported.err, cards.string() + ":6: card left out: the card holds no name, number or other value\n");
    EXPECT_EQ(ABAddressBookGetPersonCount(ABAddressBookCreate(nullptr)), 5000);
    RunLoop::main().poll();
    EXPECT_EQ(elsewhere.changes, 1);

    const auto exported = home.path() / "out.vcf";
    const Outcome out = run({"--export-contacts", exported.c_str()});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, exported.string() + ": 5000 cards exported\n");

    test::TempHome other;
    EXPECT_EQ(run({"--import-contacts", exported.c_str()}).out, exported.string() + ": 5000 cards imported\n");
    const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr));
    ASSERT_EQ(people.size(), 5000u);
    EXPECT_EQ(ABRecordCopyValue(people[4], kABPersonLastNameProperty), Value("欧阳"));
}

TEST(ContactsFileCommand, FailuresNameTheFileAndOtherArgumentsAreLeftToTheProgram) {
    test::TempHome home;
    const auto missing = home.path() / "missing.vcf";
    const Outcome notThere = run({"--import-contacts", missing.c_str()});
    EXPECT_EQ(notThere.status, 1);
    EXPECT_EQ(notThere.err, missing.string() + ": The vCard file could not be opened: No such file or directory.\n");
    EXPECT_EQ(ABAddressBookGetPersonCount(ABAddressBookCreate(nullptr)), 0);

    const auto noFolder = home.path() / "no such folder" / "out.vcf";
    const Outcome cannotWrite = run({"--export-contacts", noFolder.c_str()});
    EXPECT_EQ(cannotWrite.status, 1);
    EXPECT_EQ(cannotWrite.err.rfind(noFolder.string() + ": ", 0), 0u) << cannotWrite.err;

    EXPECT_EQ(run({"--import-contacts"}).status, 2);
    EXPECT_EQ(run({"--headless", "-cmServer", "127.0.0.1:6000"}).status, std::nullopt);
}

// No value holds a NUL byte: a card with one, as written or quoted-printable,
// is left out whole and named with the line that holds it; the export of an
// address book that holds one writes none. A file that fails while it is
// read says so, rather than that it holds no card.
TEST(ContactsFileCommand, CardsHoldingANulByteAreLeftOutAndAFileThatFailsToReadSaysSo) {
    test::TempHome home;
    const auto cards = home.path() / "nul.vcf";
    using namespace std::string_literals;
    std::ofstream(cards, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nul\0Name;;;;\r\nEND:VCARD\r\n"  // 1-4
                                              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ok;Number;;;\r\n"         // 5-7
                                              "TEL:1390\0" "0000006\r\nEND:VCARD\r\n"                      // 8-9
                                              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Quoted;Printable;;;\r\n"  // 10-12
                                              "NOTE;ENCODING=QUOTED-PRINTABLE:a=00b\r\nEND:VCARD\r\n"      // 13-14
                                              "BEGIN:VCARD\r\nN:Whole;Card;;;\r\nTEL:13900000006\r\nEND:VCARD\r\n"s;
    const Outcome imported = run({"--import-contacts", cards.c_str()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, cards.string() + ": 1 card imported, 3 left out\n");
    EXPECT_EQ(imported.err, cards.string() + ":1: card left out: line 3 holds a NUL byte\n" + cards.string() +
                                ":5: card left out: line 8 holds a NUL byte\n" + cards.string() +
                                ":10: card left out: line 13 holds a NUL byte\n");
    auto book = ABAddressBookCreate(nullptr);
    const auto people = ABAddressBookCopyArrayOfAllPeople(book);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(ABRecordCopyValue(people[0], kABPersonFirstNameProperty), Value("Card"));

    // One that came in some other way does not go out with its NUL.
    auto held = ABPersonCreate();
    ASSERT_TRUE(ABRecordSetValue(held, kABPersonFirstNameProperty, Value(std::string("Held\0Nul", 8)), nullptr));
    ASSERT_TRUE(ABAddressBookAddRecord(book, held, nullptr));
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    const auto exported = home.path() / "out.vcf";
    ASSERT_EQ(run({"--export-contacts", exported.c_str()}).status, 0);
    std::ifstream in(exported, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find('\0'), std::string::npos);
    EXPECT_NE(written.find("HeldNul"), std::string::npos) << written;

    const Outcome unreadable = run({"--import-contacts", "/proc/self/mem"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "/proc/self/mem: The vCard file could not be read: Input/output error.\n");
}

// The program itself: the import runs before any window would open, so a
// display that does not exist does not matter; a phone running on the same
// home hears of the new contacts as of any change to its address book.
TEST(ContactsFileCommand, TheProgramImportsWithoutItsWindowAndARunningPhoneHearsOfIt) {
    test::TempHome home;
    const auto cards = writeCards(home.path() / "cards.vcf", 3);
    Listener phone;
    const auto log = home.path() / "program.out";
    test::ChildProcess program({.arguments = {PV_PARLAVOX_PROGRAM, "--import-contacts", cards.string()},
                                .output = log,
                                .environment = {{"PARLAVOX_HOME", home.path().string()},
                                                {"DISPLAY", ":9999"},
                                                {"WAYLAND_DISPLAY", "no-such-display"},
                                                {"QT_QPA_PLATFORM", "xcb"}}});
    ASSERT_TRUE(program.running());
    EXPECT_EQ(program.wait(std::chrono::minutes(2)), 0);
    std::ifstream in(log);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(printed.find(cards.string() + ": 3 cards imported, 1 left out"), std::string::npos) << printed;
    EXPECT_EQ(ABAddressBookGetPersonCount(ABAddressBookCreate(nullptr)), 3);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return phone.changes > 0; }, std::chrono::seconds(30)));
    RunLoop::main().poll();
    EXPECT_EQ(phone.changes, 1);
    EXPECT_EQ(ABAddressBookGetPersonCount(phone.book), 3);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// An export that finds the address book damaged exports nothing, leaves an
// earlier export as it was and says where the damaged book is kept. The
// program's log keeps that, the set-aside itself and an import's failure; the
// terminal shows each line once.
TEST(ContactsFileCommand, AnExportThatFindsTheBookDamagedSaysSoAndTheProgramsLogKeepsEveryLine) {
    test::TempHome home;
    const auto book = ABAddressBookFilePath();
    ASSERT_TRUE(std::filesystem::create_directories(book.parent_path()));
    std::ofstream(book, std::ios::binary) << std::string(64 * 1024, 'x');
    const auto exported = home.path() / "out.vcf";
    std::ofstream(exported, std::ios::binary) << "an earlier export";
    const auto runProgram = [&](const char* option, const std::filesystem::path& file) {
        const auto output = home.path() / (std::string(option + 2) + ".out");
        test::ChildProcess program({.arguments = {PV_PARLAVOX_PROGRAM, option, file.string()},
                                    .output = output,
                                    .environment = {{"PARLAVOX_HOME", home.path().string()}}});
        EXPECT_TRUE(program.running());
        const auto status = program.wait(std::chrono::minutes(2));
        return std::make_pair(status, test::fileBytes(output));
    };

    const auto [status, printed] = runProgram("--export-contacts", exported);
    EXPECT_EQ(status, 1);
    const std::string nothing = exported.string() + ": nothing exported: the address book was damaged and is kept as " +
                                book.string() + ".damaged\n";
    EXPECT_EQ(occurrences(printed, nothing), 1u) << printed;
    EXPECT_EQ(test::fileBytes(exported), "an earlier export");

    const auto missing = home.path() / "missing.vcf";
    const auto [importStatus, importPrinted] = runProgram("--import-contacts", missing);
    EXPECT_EQ(importStatus, 1);
    const std::string cannotOpen = missing.string() + ": The vCard file could not be opened: No such file or directory.\n";
    EXPECT_EQ(occurrences(importPrinted, cannotOpen), 1u) << importPrinted;

    const std::string logged = test::fileBytes(Paths::logFile());
    EXPECT_NE(logged.find(book.string() + " was damaged; it is kept as " + book.string() + ".damaged"),
              std::string::npos)
        << logged;
    EXPECT_EQ(occurrences(logged, nothing), 1u) << logged;
    EXPECT_EQ(occurrences(logged, cannotOpen), 1u) << logged;
}

// Another program's database at the book's name is refused as it was: the
// book looks before it writes, so neither the file's journal nor its tables
// change, and the import says which file it is and why.
TEST(ContactsFileCommand, AnImportIntoAnotherProgramsDatabaseIsRefusedAndLeavesItAsItWas) {
    struct Case {
        const char* what;
        std::vector<const char*> tables;
        std::string why;
    };
    const Case cases[] = {
        {"a table of its own only", {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"}, "it holds the table notes"},
        {"its own table of the book's name",
         {"CREATE TABLE record (rid INTEGER, kind TEXT)"},
         "its table record has no column id"},
        {"the book's tables and one of its own",
         {"CREATE TABLE record (id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL, image BLOB)",
          "CREATE TABLE value (record INTEGER, property INTEGER, position INTEGER, identifier INTEGER, label TEXT, "
          "value)",
          "CREATE TABLE member (grp INTEGER, person INTEGER)", "CREATE TABLE settings (k TEXT, v TEXT)"},
         "it holds the table settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const auto file = ABAddressBookFilePath();
        std::filesystem::create_directories(file.parent_path());
        std::string schema;
        {
            PVDatabase other(file.string());
            ASSERT_TRUE(other.open());
            for (const char* sql : c.tables) ASSERT_TRUE(other.executeUpdate(sql));
            schema = stringForQuery(other, "SELECT group_concat(sql, ';') FROM sqlite_master").value_or("");
        }
        const std::string before = test::fileBytes(file);
        const Outcome imported = run({"--import-contacts", writeCards(home.path() / "in.vcf", 1).c_str()});
        EXPECT_EQ(imported.status, 1);
        EXPECT_EQ(imported.err, (home.path() / "in.vcf").string() + ": The address book " + file.string() +
                                    " could not be opened: it is not an address book (" + c.why + ")\n");
        EXPECT_TRUE(test::fileBytes(file) == before) << "the file changed";
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
        PVDatabase other(file.string());
        ASSERT_TRUE(other.open());
        EXPECT_EQ(stringForQuery(other, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(stringForQuery(other, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
    }
}

}  // namespace
}  // namespace pv
