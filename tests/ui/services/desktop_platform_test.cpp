// What the program takes from its environment at start: where its calls'
// sound comes from and goes to, its log, its home's files kept to the user,
// and the desktop's programs for text messages and cellular calls.
#include "ui/services/desktop_platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/audio/audio_unit.h"
#include "core/run_loop.h"
#include "core/paths.h"
#include "platform/services/user_defaults.h"
#include "support/fake_desktop.h"
#include "support/temp_home.h"
#include "support/ui/ui_driver.h"
#include "ui/services/application.h"

namespace pv {
namespace {

TEST(DesktopPlatform, TakesTheSoundBackEndFromTheEnvironment) {
    test::TempHome home;
    const char* argv[] = {"parlavox"};
    ::setenv("PARLAVOX_AUDIO", "file:in.wav:out.wav", 1);
    {
        const DesktopPlatform platform(1, argv, RunLoop::main());
        EXPECT_TRUE(audio::usingFileBackend());
    }
    ::unsetenv("PARLAVOX_AUDIO");
    {
        const DesktopPlatform platform(1, argv, RunLoop::main());
        EXPECT_FALSE(audio::usingFileBackend());  // the sound card
    }
}

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A home from before, or unpacked under a loose umask: every account file
// and folder is the user's alone once the program has started.
TEST(DesktopPlatform, NarrowsTheAccountFilesAndFoldersOfAnOlderHome) {
    test::TempHome home;
    const fs::path lib = home.path() / "Library";
    const fs::path files[] = {
        home.path() / "Documents" / "Parlavox.dat",
        home.path() / "Documents" / "weibo.sqlite",  // zero bytes, reused in place
        home.path() / "Documents" / "XMPPRoster.sqlite",
        home.path() / "Documents" / "log.txt",
        lib / "Preferences" / "parlavox.defaults.json",
        lib / "AddressBook" / "AddressBook.sqlitedb",
        lib / "Push" / "device_token",
        lib / "Logs" / "parlavox.log",
        lib / "Logs" / "parlavox.log.1",
    };
    const fs::path folders[] = {home.path() / "Documents", lib,           lib / "Preferences", lib / "AddressBook",
                                lib / "Push",               lib / "Logs", lib / "Caches"};
    for (const fs::path& folder : folders) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    for (const fs::path& file : files) {
        std::ofstream(file) << (file.filename() == "weibo.sqlite" ? "" : "{}");
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    // Something of the user's own, linked in: not ours to change.
    const fs::path outside = home.path() / "elsewhere.txt";
    std::ofstream(outside) << "mine";
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    fs::create_symlink(outside, home.path() / "Documents" / "link.txt");

    UserDefaults::resetStandard();
    const char* argv[] = {"parlavox"};
    {
        const DesktopPlatform platform(1, argv, RunLoop::main());
        for (const fs::path& folder : folders) EXPECT_EQ(modeOf(folder), 0700u) << folder;
        for (const fs::path& file : files) EXPECT_EQ(modeOf(file), 0600u) << file;
        EXPECT_EQ(modeOf(outside), 0644u);
    }
    EXPECT_NE(readFile(lib / "Logs" / "parlavox.log").find("Parlavox.dat was open to others (0644); now 0600"),
              std::string::npos);
    UserDefaults::resetStandard();
}

// Why a setting was left out reaches the program's own log, naming the key
// and what is wrong with it.
TEST(DesktopPlatform, LogsWhyASettingWasLeftOut) {
    test::TempHome home;
    const fs::path prefs = home.path() / "Library" / "Preferences";
    fs::create_directories(prefs);
    std::ofstream(prefs / "parlavox.defaults.json") << R"({"username": "8001001", "kv_id": 1e308})";
    UserDefaults::resetStandard();
    const char* argv[] = {"parlavox"};
    {
        const DesktopPlatform platform(1, argv, RunLoop::main());
        EXPECT_EQ(UserDefaults::standard().stringForKey("username"), "8001001");
    }
    const std::string logged = readFile(home.path() / "Library" / "Logs" / "parlavox.log");
    EXPECT_NE(logged.find("kv_id in " + (prefs / "parlavox.defaults.json").string() +
                          " is unreadable (a number out of range"),
              std::string::npos)
        << logged;
    UserDefaults::resetStandard();
}

struct ComposeResult : MFMessageComposeViewControllerDelegate {
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&,
                                                         MessageComposeResult r) override {
        result = r;
    }
    std::optional<MessageComposeResult> result;
};

TEST(DesktopPlatform, TextMessagesAndCellularCallsGoToTheDesktopsHandlers) {
    test::TempHome home;
    test::FakeDesktop desktop;
    test::UIHarness ui;
    const char* argv[] = {"parlavox"};
    const DesktopPlatform platform(1, argv, RunLoop::main());
    UIApplication& app = UIApplication::sharedApplication();

    // Nothing registered: the device cannot send text or place a cellular call.
    EXPECT_FALSE(MFMessageComposeViewController::canSendText());
    EXPECT_FALSE(app.openURL("tel://10086"));

    desktop.registerHandler("sms");
    desktop.registerHandler("tel");
    ASSERT_TRUE(MFMessageComposeViewController::canSendText());
    auto root = std::make_shared<UIViewController>();
    ui.show(root);
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setRecipients({"13912345678"});
    composer->setBody("来用 Parlavox");
    ComposeResult done;
    composer->setMessageComposeDelegate(&done);
    root->presentModalViewController(composer, false);
    ASSERT_TRUE(test::finishComposer(ui.window(), MessageComposeResultSent));
    EXPECT_EQ(done.result, std::optional(MessageComposeResultSent));
    EXPECT_EQ(desktop.received(), std::vector<std::string>{"sms:13912345678?body=%E6%9D%A5%E7%94%A8%20Parlavox"});

    // The phone's tel:// form reaches the dialer as a tel: link.
    ASSERT_TRUE(app.openURL("tel://10086,1"));
    EXPECT_EQ(desktop.received(), std::vector<std::string>{"tel:10086%2C1"});
}

}  // namespace
}  // namespace pv
