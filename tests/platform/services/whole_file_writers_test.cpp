// The files the platform services write whole (the settings, the device
// token, a notification kept for the device) stay the files they were: a
// second name of one sees what was written.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/services/push/device_token.h"
#include "platform/services/push/push_registry.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

struct Writer {
    const char* what;
    std::function<fs::path(const fs::path& home)> file;
    std::function<bool(const fs::path& file)> write;
};

TEST(WholeFileWriters, ASecondNameOfAFileWrittenSeesWhatWasWritten) {
    const std::string token(64, 'c');
    const Writer writers[] = {
        {"the settings", [](const fs::path& home) { return home / "prefs.json"; },
         [](const fs::path& file) { return UserDefaults(file).setObject("username", "10086"); }},
        {"the device token",
         [](const fs::path&) {
             fs::create_directories(push::pushDirectory());
             return push::pushDirectory() / "device_token";
         },
         [](const fs::path&) { return push::deviceToken().has_value(); }},
        {"a notification kept for the device",
         [&token](const fs::path& home) {
             ::setenv("PARLAVOX_PUSH_DIR", (home / "registry").c_str(), 1);
             fs::create_directory(home / "registry");
             fs::permissions(home / "registry", fs::perms::owner_all);
             return home / "registry" / (token + ".kept");
         },
         [&token](const fs::path&) { return push::keep(token, R"({"aps": {"badge": 1}})"); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        test::TempHome home;
        const fs::path file = w.file(home.path());
        std::ofstream(file) << "{\"earlier\": 1}\n";
        const fs::path second = home.path() / "second name";
        fs::create_hard_link(file, second);

        EXPECT_TRUE(w.write(file));

        const std::string written = test::fileBytes(file);
        EXPECT_NE(written, "{\"earlier\": 1}\n");
        EXPECT_EQ(test::fileBytes(second), written);
        EXPECT_TRUE(fs::equivalent(file, second));
        ::unsetenv("PARLAVOX_PUSH_DIR");
    }
}

}  // namespace
}  // namespace pv
