// tel: URLs opened with the desktop's registered handler, the URL passed as
// one argument of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/services/desktop/url_handler.h"
#include "support/temp_home.h"

namespace pv::desktop {
namespace {

namespace fs = std::filesystem;

class UrlHandler : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir_.path() / "etc").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_.path() / "share").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        fs::create_directories(dir_.path() / "config");
        fs::create_directories(dir_.path() / "data" / "applications");
        fs::create_directories(dir_.path() / "share" / "applications");
        // The "dialer" writes its arguments, one per line, into a pipe the test reads.
        fifo_ = dir_.path() / "arguments";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        dialer_ = dir_.path() / "dialer";
        std::ofstream(dialer_) << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } > \"" << fifo_.string()
                              << "\"\n";
        fs::permissions(dialer_, fs::perms::owner_all);
    }
    void TearDown() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            ::unsetenv(name);
        for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
    }

    void entry(const fs::path& file, const std::string& exec, bool hidden = false) {
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Dialer\n"
                            << (hidden ? "Hidden=true\n" : "") << "Exec=" << exec << "\n";
    }

    // What the handler received, once it has run. Holding both ends of the
    // pipe, the test never waits for a writer to appear; "END" marks the last line.
    std::vector<std::string> received() {
        const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
        std::string text;
        char buf[4096];
        while (text.find("END\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        std::vector<std::string> lines;
        std::stringstream s(text);
        std::string line;
        while (std::getline(s, line) && line != "END") lines.push_back(line);
        return lines;
    }

    test::TempHome dir_;
    fs::path fifo_, dialer_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(UrlHandler, OpensTheRegisteredHandlerWithTheUrlAsOneArgument) {
    std::ofstream(dir_.path() / "config" / "mimeapps.list")
        << "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/tel=missing.desktop;dialer.desktop;\n";
    entry(dir_.path() / "share" / "applications" / "dialer.desktop", "\"" + dialer_.string() + "\" --call %u");

    // Nothing in it is ever read by a shell.
    const std::string url = "tel://13800138000;ext=1 $(touch pwned) `id` 'q\" %s";
    std::string why;
    ASSERT_TRUE(openURL(url, &why)) << why;
    EXPECT_EQ(received(), (std::vector<std::string>{"--call", url}));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(UrlHandler, FindsHandlersInTheCacheAndPassesTheUrlWhenTheEntryNamesNone) {
    std::ofstream(dir_.path() / "share" / "applications" / "mimeinfo.cache")
        << "[MIME Cache]\nx-scheme-handler/tel=dialer.desktop;\n";
    entry(dir_.path() / "share" / "applications" / "dialer.desktop", dialer_.string() + " --flag %%");
    ASSERT_TRUE(openURL("TEL://10086"));
    EXPECT_EQ(received(), (std::vector<std::string>{"--flag", "%", "TEL://10086"}));
}

TEST_F(UrlHandler, FailsWithoutAUsableHandler) {
    std::string why;
    EXPECT_FALSE(openURL("tel://10086", &why));
    EXPECT_EQ(why, "no program is registered for tel: URLs");

    std::ofstream(dir_.path() / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/tel=dialer.desktop\n";
    entry(dir_.path() / "data" / "applications" / "dialer.desktop", dialer_.string() + " %u", /*hidden=*/true);
    EXPECT_FALSE(openURL("tel://10086", &why));

    entry(dir_.path() / "data" / "applications" / "dialer.desktop", "\"unterminated %u");
    EXPECT_FALSE(openURL("tel://10086", &why));

    entry(dir_.path() / "data" / "applications" / "dialer.desktop", "/nonexistent/dialer %u");
    EXPECT_FALSE(openURL("tel://10086", &why));
    EXPECT_NE(why.find("cannot start"), std::string::npos) << why;

    // An entry name that tries to leave the applications folder is not followed.
    std::ofstream(dir_.path() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/tel=../../dialer.desktop\n";
    EXPECT_FALSE(schemeHandler("tel"));
}

}  // namespace
}  // namespace pv::desktop
