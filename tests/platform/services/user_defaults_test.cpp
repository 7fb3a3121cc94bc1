/*
 * Tests a settings store kept as one JSON file and read in a lookup order: command-line arguments
 * first, then stored values, then registered defaults, with only stored values ever written. Typed
 * getters convert between kinds, and setObject, setObjects and removeObjectForKey each save the
 * whole file, a change landing in both memory and file or in neither. A file that cannot be read,
 * whole or in one number, is moved aside as .unreadable, then .unreadable.2, by the first
 * successful save, and stays in place if that save fails. Numbers outside ±1e165 or infinite are
 * refused when read and when set.
 */
#include "platform/services/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "core/paths.h"
#include "support/log_capture.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Values set inside the block are reloaded from the file by a second store; registered ones live
// only in the instance that registered them.
TEST(UserDefaults, StoredValuesShadowRegisteredOnesAndSurviveAReload) {
    test::TempHome home;
    const fs::path file = home.path() / "prefs.json";
    {
        UserDefaults d(file);
        d.registerDefaults(Dictionary{{"localPort", 5061}, {"cmServer", "cm.example:6000"}});
        EXPECT_EQ(d.integerForKey("localPort"), 5061);
        ASSERT_TRUE(d.setObject("localPort", 5070));
        ASSERT_TRUE(d.setObject("kv_user", Dictionary{{"kv_id", "42"}, {"flags", Array{true, 1.5}}}));
        ASSERT_TRUE(d.setObject("authData", Data{0, 1, 2, 255}));
        // Dictionaries, arrays, raw bytes including 255 and dates all come back as the same Value
        // after the reload.
        ASSERT_TRUE(d.setObject("lastSeen", Date{1288672245}));
    }
    // It holds the line password and the session's check token.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    UserDefaults again(file);
    EXPECT_EQ(again.integerForKey("localPort"), 5070);
    EXPECT_FALSE(again.stringForKey("cmServer").has_value());  // registered values are never saved
    EXPECT_EQ(again.objectForKey("kv_user"), Value(Dictionary{{"kv_id", "42"}, {"flags", Array{true, 1.5}}}));
    EXPECT_EQ(again.dataForKey("authData"), (Data{0, 1, 2, 255}));
    EXPECT_EQ(again.objectForKey("lastSeen"), Value(Date{1288672245}));
}

// Traced: the number 7 reads as "7", "12abc" as 12 from its leading digits, "YES" and "1" as true,
// a missing key as false, and an array gives 0 and no string.
TEST(UserDefaults, TypedGettersConvertLikeThePlatform) {
    test::TempHome home;
    UserDefaults d(home.path() / "prefs.json");
    d.registerDefaults(Dictionary{{"n", 7}, {"yes", "YES"}, {"one", "1"}, {"text", "12abc"}, {"off", false},
                                  {"list", Array{1}}});
    EXPECT_EQ(d.stringForKey("n"), "7");
    EXPECT_EQ(d.integerForKey("text"), 12);
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_TRUE(d.boolForKey("one"));
    EXPECT_FALSE(d.boolForKey("off"));
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("list"), 0);
    EXPECT_FALSE(d.stringForKey("list").has_value());
    EXPECT_FALSE(d.dictionaryForKey("n").has_value());
    ASSERT_TRUE(d.arrayForKey("list").has_value());
}

TEST(UserDefaults, RemovingAKeyFallsBackToTheRegisteredValue) {
    test::TempHome home;
    UserDefaults d(home.path() / "prefs.json");
    d.registerDefaults(Dictionary{{"logLevel", 3}});
    d.setObject("logLevel", 5);
    EXPECT_EQ(d.integerForKey("logLevel"), 5);
    d.removeObjectForKey("logLevel");
    EXPECT_EQ(d.integerForKey("logLevel"), 3);
    // A fresh store has no registered defaults and the file no longer holds the key, so it answers
    // a null Value.
    EXPECT_EQ(UserDefaults(home.path() / "prefs.json").objectForKey("logLevel"), Value());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::perms modeOf(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

struct DamagedFile {
    const char* what;
    std::string text;
};

class UnreadableSettings : public testing::TestWithParam<DamagedFile> {};

// The store loads a damaged file, logs it and starts from defaults; the first save moves the
// original aside as .unreadable before writing, and no temporary file is left behind.
TEST_P(UnreadableSettings, AreKeptAsideBeforeTheFirstSaveReplacesThem) {
    test::TempHome home;
    test::LogCapture log;
    const fs::path file = home.path() / "prefs.json";
    std::ofstream(file, std::ios::binary) << GetParam().text;
    // The damaged file is made readable to group and others, so the mode check below shows the
    // file kept aside was tightened to owner-only.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    UserDefaults d(file);
    EXPECT_TRUE(log.contains("is unreadable; starting from the registered defaults")) << GetParam().what;
    EXPECT_TRUE(d.objectForKey("kv_user").isNull());
    ASSERT_TRUE(d.setObject("username", "10086"));
    EXPECT_EQ(UserDefaults(file).stringForKey("username"), "10086");
    EXPECT_EQ(test::namesIn(home.path()), (std::set<std::string>{"prefs.json", "prefs.json.unreadable"}));

    const fs::path aside = file.string() + ".unreadable";
    EXPECT_EQ(readFile(aside), GetParam().text) << GetParam().what;
    EXPECT_EQ(modeOf(aside), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(log.contains("kept as " + aside.string()));
    // Only the first save moves it: the later ones replace our own file.
    ASSERT_TRUE(d.setObject("password", "x"));
    // The later save replaces the store's own readable file, so no second aside name appears.
    EXPECT_FALSE(fs::exists(file.string() + ".unreadable.2"));
}

// The five texts break the file in different ways: cut off inside a string, a trailing comma,
// bytes that are not UTF-8, a top-level array instead of an object, and 40 nested arrays, which
// the reader refuses as too deep.
INSTANTIATE_TEST_SUITE_P(
    Damage, UnreadableSettings,
    testing::Values(DamagedFile{"truncated", R"({"kv_user": "13800000001", "password": "line-secr)"},
                    DamagedFile{"trailing comma", R"({"kv_user": "13800000001", "password": "s",})"},
                    DamagedFile{"bad UTF-8", "{\"kv_user\": \"\xff\xfe\", \"password\": \"s\"}"},
                    DamagedFile{"an array", R"(["kv_user", "13800000001"])"},
                    DamagedFile{"nesting too deep", "{\"kv_user\": " + std::string(40, '[') + std::string(40, ']') + "}"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(UserDefaults, ASecondDamagedFileDoesNotReplaceTheFirstOneKeptAside) {
    test::TempHome home;
    const fs::path file = home.path() / "prefs.json";
    for (const char* text : {"{\"first\": ", "{\"second\": "}) {
        std::ofstream(file) << text;
        // The first round moves its text to .unreadable; in the second that name is taken, so the
        // text goes to .unreadable.2.
        ASSERT_TRUE(UserDefaults(file).setObject("a", 1));
    }
    EXPECT_EQ(readFile(file.string() + ".unreadable"), "{\"first\": ");
    EXPECT_EQ(readFile(file.string() + ".unreadable.2"), "{\"second\": ");
}

// A save that fails once the unreadable file has gone aside puts it back:
// the file holds what it held, and the next save keeps it aside again.
TEST(UserDefaults, AFailedSaveLeavesTheUnreadableFileInItsPlace) {
    test::TempHome home;
    const fs::path file = home.path() / "prefs.json";
    const std::string damaged = R"({"kv_user": "13800000001", "password": "line-secr)";
    std::ofstream(file) << damaged;
    UserDefaults d(file);
    {
        // While the limit holds, writes past 4 bytes fail, and any saved JSON is longer than that.
        const test::FileSizeLimit limit(4);  // no room for the new text
        EXPECT_FALSE(d.setObject("username", "10086"));
    }
    EXPECT_EQ(readFile(file), damaged);
    EXPECT_EQ(test::namesIn(home.path()), std::set<std::string>{"prefs.json"});

    // With the limit gone the same store still treats the file as unreadable and moves it aside on
    // this save.
    ASSERT_TRUE(d.setObject("username", "10086"));
    EXPECT_EQ(readFile(file.string() + ".unreadable"), damaged);
    EXPECT_EQ(UserDefaults(file).stringForKey("username"), "10086");
}

TEST(UserDefaults, ANumberTheWriterCannotWriteIsRefusedAndEverySaveGoesOn) {
    test::TempHome home;
    test::LogCapture log;
    const fs::path file = home.path() / "prefs.json";
    const std::string text = R"({"username": "8001001", "kv_id": 1e999, "password": "line-secret"})";
    std::ofstream(file) << text;
    UserDefaults d(file);
    // 1e999 overflows a double, so only kv_id is dropped while the other keys load; the file still
    // counts as unreadable and is kept aside at the first save.
    EXPECT_TRUE(log.contains("kv_id in " + file.string() + " is unreadable"));
    EXPECT_TRUE(d.objectForKey("kv_id").isNull());
    EXPECT_EQ(d.stringForKey("username"), "8001001");

    ASSERT_TRUE(d.setObject("device_token", "0a1b"));
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("device_token"), "0a1b");
    EXPECT_EQ(again.stringForKey("password"), "line-secret");
    EXPECT_EQ(readFile(file.string() + ".unreadable"), text);

    // Nor can one come in while the program runs; it names the key and the file.
    log.clear();
    // Infinity has no JSON form: the set is refused and logged, and the store keeps kv_id null.
    EXPECT_FALSE(d.setObject("kv_id", std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(log.contains("kv_id cannot be saved in " + file.string()));
    EXPECT_TRUE(d.objectForKey("kv_id").isNull());
    EXPECT_TRUE(d.setObject("kv_id", 12));
    EXPECT_EQ(UserDefaults(file).integerForKey("kv_id"), 12);
}

// A number past a decimal's range is read as NaN; the reason says what is
// wrong with the number, not that NaN is no JSON.
TEST(UserDefaults, ANumberOutOfRangeIsLeftOutAsSuch) {
    test::TempHome home;
    const fs::path file = home.path() / "prefs.json";
    // 1e308 and -1e200 fit a double but not the ±1e165 range; 1 followed by 400 zeros is 1e400 and
    // overflows; the array shows one bad element drops the whole key.
    for (const std::string& number :
         std::vector<std::string>{"1e308", "-1e200", "1" + std::string(400, '0'), "[1, 1e999]"}) {
        SCOPED_TRACE(number);
        test::LogCapture log;
        std::ofstream(file, std::ios::trunc) << R"({"kv_id": )" << number << "}";
        UserDefaults d(file);
        EXPECT_TRUE(log.contains("kv_id in " + file.string() +
                                 " is unreadable (a number out of range: a setting's numbers lie within ±1e165)"));
        // The reason names the range, not the NaN the reader produced.
        EXPECT_FALSE(log.contains("NaN"));
        EXPECT_TRUE(d.objectForKey("kv_id").isNull());
    }
}

// The running program holds what the file holds: a value the file could not
// take would be gone at the next start, unsaid.
TEST(UserDefaults, AFailedSaveIsReportedAndChangesNothing) {
    test::TempHome home;
    // A folder where the file should be: the rename over it fails, even for root.
    const fs::path file = home.path() / "prefs.json";
    fs::create_directories(file / "occupied");
    UserDefaults d(file);
    EXPECT_FALSE(d.setObject("a", 2));
    EXPECT_TRUE(d.objectForKey("a").isNull());
    // The value is not taken in, and no temporary file is left beside the folder.
    EXPECT_EQ(test::namesIn(home.path()), std::set<std::string>{"prefs.json"});

    // A parent that is a plain file cannot become a folder.
    std::ofstream(home.path() / "blocker") << "x";
    // No save can create the file, since a plain file stands where its folder should be.
    UserDefaults blocked(home.path() / "blocker" / "prefs.json");
    EXPECT_FALSE(blocked.setObject("a", 1));
}

// Several keys in one save change together or not at all: neither a value
// the writer cannot write nor a file that cannot be saved leaves some of them.
TEST(UserDefaults, SeveralKeysChangeInOneSaveOrNotAtAll) {
    test::TempHome home;
    const fs::path file = home.path() / "prefs.json";
    UserDefaults d(file);
    ASSERT_TRUE(d.setObjects(Dictionary{{"username", "8001001"}, {"password", "old"}, {"kv_id", "1"}}));
    const Dictionary change{{"username", "8001002"}, {"password", Value()}, {"kv_id", "2"}};

    // One infinite value refuses the whole set, so username is not changed either.
    EXPECT_FALSE(d.setObjects(Dictionary{{"username", "8001002"}, {"kv_id", std::numeric_limits<double>::infinity()}}));
    {
        // WriteBlock stops the new text being written while it lives; holds() confirms it took
        // effect before the test relies on it.
        const test::WriteBlock block(file);  // the new text cannot be written
        ASSERT_TRUE(block.holds());
        EXPECT_FALSE(d.setObjects(change));
    }
    // Neither in the running program nor in the file.
    const UserDefaults before(file);
    // The same three values must hold both in the running store and in a store freshly read from
    // the file.
    for (const UserDefaults* s : std::initializer_list<const UserDefaults*>{&d, &before}) {
        EXPECT_EQ(s->stringForKey("username"), "8001001");
        EXPECT_EQ(s->stringForKey("password"), "old");
        EXPECT_EQ(s->stringForKey("kv_id"), "1");
    }

    // A null Value in setObjects removes that key, as password's absence after the reread shows.
    EXPECT_TRUE(d.setObjects(change));
    const UserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("username"), "8001002");
    EXPECT_FALSE(reread.stringForKey("password"));
    EXPECT_EQ(reread.stringForKey("kv_id"), "2");
}

TEST(UserDefaults, StandardStoreLivesUnderTheHome) {
    test::TempHome home;
    // standard() keeps one store; resetting drops it so the next call builds it again from the
    // file under the home, which is how the saved value is seen after the reload, and the last
    // reset keeps later tests from sharing it.
    UserDefaults::resetStandard();
    UserDefaults::standard().setObject("kv_id", "7");
    EXPECT_TRUE(fs::exists(Paths::preferences() / "parlavox.defaults.json"));
    EXPECT_EQ(Paths::preferences(), home.path() / "Library/Preferences");
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_id"), "7");
    UserDefaults::resetStandard();
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

TEST(UserDefaults, CommandLineSettingsAnswerFirstAndAreNeverSaved) {
    test::TempHome home;
    const fs::path file = home.path() / "prefs.json";
    // Traced: argv[0] and --headless give nothing; -accountServer, -chatServerPort and -stunServer
    // each take the next word, even an empty one; -, -9 and x give nothing; -dangling has no word
    // after it and is dropped.
    const char* argv[] = {"parlavox", "--headless", "-accountServer", "http://127.0.0.1:4000",
                          "-chatServerPort", "5333", "-", "-9", "x", "-stunServer", "", "-dangling"};
    const Dictionary arguments = UserDefaults::argumentDomain(12, argv);
    EXPECT_EQ(Value(arguments), Value(Dictionary{{"accountServer", "http://127.0.0.1:4000"},
                                                 {"chatServerPort", "5333"},
                                                 {"stunServer", ""}}));
    {
        UserDefaults d(file);
        d.registerDefaults(Dictionary{{"chatServerPort", 5222}});
        ASSERT_TRUE(d.setObject("accountServer", "http://account.example"));
        // Argument values now answer before stored and registered ones: 5333 over 5222, and the
        // command-line server over the stored one.
        d.setArgumentDomain(arguments);
        EXPECT_EQ(d.stringForKey("accountServer"), "http://127.0.0.1:4000");
        EXPECT_EQ(d.integerForKey("chatServerPort"), 5333);
        EXPECT_EQ(d.stringForKey("stunServer"), "");
        // A save made while arguments are set: the reread file holds the stored accountServer and
        // no chatServerPort, so arguments are not written.
        ASSERT_TRUE(d.setObject("other", 1));
    }
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("accountServer"), "http://account.example");
    EXPECT_FALSE(again.stringForKey("chatServerPort").has_value());
}

}  // namespace
}  // namespace pv
