// The program's own files that the platform services write whole (the
// settings, the device token, a notification kept for the device) are
// replaced or left as they were: a second name of one (a backup's hard link)
// keeps what it held, and a save cut short changes nothing, says why, and
// leaves what the store reads.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/services/push/device_token.h"
#include "platform/services/push/push_registry.h"
#include "platform/services/user_defaults.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

struct Store {
    const char* what;
    std::function<fs::path(const fs::path& home)> file;
    std::string earlier;  // what an earlier save left
    // A new save; why it failed, when it did.
    std::function<bool(const fs::path& file, std::string& why)> save;
    // What the store reads from its file now; nothing for a store that
    // makes a new value when it finds none.
    std::function<std::optional<std::string>(const fs::path& file)> read;
    std::optional<std::string> earlierRead;
};

TEST(WholeFileWriters, AHardLinkedFileIsReplacedAndASaveCutShortLeavesItAsItWas) {
    const std::string token(64, 'c');
    const Store stores[] = {
        {"the settings", [](const fs::path& home) { return home / "prefs.json"; },
         R"({"username": "10000", "password": "line-secret"})",
         [](const fs::path& file, std::string& why) {
             test::LogCapture log;
             const bool saved = UserDefaults(file).setObject("username", "10086");
             for (const std::string& line : log.lines()) why += line;
             return saved;
         },
         [](const fs::path& file) { return UserDefaults(file).stringForKey("username"); }, "10000"},
        {"the device token",
         [](const fs::path&) {
             fs::create_directories(push::pushDirectory());
             return push::pushDirectory() / "device_token";
         },
         "no token yet\n", [](const fs::path&, std::string& why) { return push::deviceToken(&why).has_value(); },
         nullptr, std::nullopt},
        {"a notification kept for the device",
         [&token](const fs::path& home) {
             ::setenv("PARLAVOX_PUSH_DIR", (home / "registry").c_str(), 1);
             fs::create_directory(home / "registry");
             fs::permissions(home / "registry", fs::perms::owner_all);
             return home / "registry" / (token + ".kept");
         },
         R"({"aps": {"badge": 1}})",
         [&token](const fs::path&, std::string& why) {
             return push::keep(token, R"({"aps": {"alert": "missed", "badge": 2}})", &why);
         },
         [&token](const fs::path&) { return push::takeKept(token); }, R"({"aps": {"badge": 1}})"},
    };
    for (const Store& s : stores)
    for (const bool cutShort : {true, false}) {
        SCOPED_TRACE(s.what);
        SCOPED_TRACE(cutShort ? "a save cut short" : "a save");
        test::TempHome home;
        const fs::path file = s.file(home.path());
        std::ofstream(file) << s.earlier;
        const fs::path backup = home.path() / "backup";
        fs::create_hard_link(file, backup);
        const auto names = test::namesIn(file.parent_path());

        std::string why;
        bool saved = false;
        if (cutShort) {
            // No room for the new file; what it would write first differs
            // from what the earlier save left.
            const test::FileSizeLimit limit(16);
            saved = s.save(file, why);
        } else {
            saved = s.save(file, why);
        }

        EXPECT_EQ(saved, !cutShort) << why;
        EXPECT_EQ(test::fileBytes(backup), s.earlier);
        EXPECT_EQ(test::namesIn(file.parent_path()), names);
        if (cutShort) {
            EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
            EXPECT_EQ(test::fileBytes(file), s.earlier);
            if (s.read) {
                EXPECT_EQ(s.read(file), s.earlierRead);
            }
        } else {
            EXPECT_NE(test::fileBytes(file), s.earlier);
            EXPECT_FALSE(fs::equivalent(file, backup));
        }
        ::unsetenv("PARLAVOX_PUSH_DIR");
    }
}

}  // namespace
}  // namespace pv
