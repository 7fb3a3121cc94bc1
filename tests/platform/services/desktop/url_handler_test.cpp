// tel: URLs opened with the desktop's registered handler, the URL passed as
// one argument of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/services/desktop/url_handler.h"
#include "support/fake_desktop.h"

namespace pv::desktop {
namespace {

namespace fs = std::filesystem;

// Wraps FakeDesktop: dir_ is its root with config, share and data folders, dialer_ a handler
// program, and received() gives back the arguments that program was started with.
class UrlHandler : public ::testing::Test {
protected:
    void entry(const fs::path& file, const std::string& exec, bool hidden = false) { desktop_.entry(file, exec, hidden); }
    std::vector<std::string> received() { return desktop_.received(); }

    test::FakeDesktop desktop_;
    // References into desktop_, so they must stay declared after it to be bound once it is built.
    const fs::path& dir_ = desktop_.path();
    const fs::path& dialer_ = desktop_.handler();
};

TEST_F(UrlHandler, OpensTheRegisteredHandlerWithTheUrlAsOneArgument) {
    // missing.desktop comes first but has no entry file, so the handler found must be
    // dialer.desktop; the text/html line belongs to another type.
    std::ofstream(dir_ / "config" / "mimeapps.list")
        << "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/tel=missing.desktop;dialer.desktop;\n";
    // The program path is quoted and %u is a field code; the expected arguments show %u replaced
    // by the whole URL as one argument.
    entry(dir_ / "share" / "applications" / "dialer.desktop", "\"" + dialer_.string() + "\" --call %u");

    // Nothing in it is ever read by a shell.
    const std::string url = "tel://13800138000;ext=1 $(touch pwned) `id` 'q\" %s";
    std::string why;
    ASSERT_TRUE(openURL(url, &why)) << why;
    EXPECT_EQ(received(), (std::vector<std::string>{"--call", url}));
    // pwned would be made in the working folder had the command substitution run.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(UrlHandler, FindsHandlersInTheCacheAndPassesTheUrlWhenTheEntryNamesNone) {
    std::ofstream(dir_ / "share" / "applications" / "mimeinfo.cache")
        << "[MIME Cache]\nx-scheme-handler/tel=dialer.desktop;\n";
    // %% gives a literal %, and with no %u in the entry the URL is appended as the last argument.
    entry(dir_ / "share" / "applications" / "dialer.desktop", dialer_.string() + " --flag %%");
    // An uppercase scheme still finds the handler registered for tel.
    ASSERT_TRUE(openURL("TEL://10086"));
    EXPECT_EQ(received(), (std::vector<std::string>{"--flag", "%", "TEL://10086"}));
}

TEST_F(UrlHandler, FailsWithoutAUsableHandler) {
    std::string why;
    EXPECT_FALSE(openURL("tel://10086", &why));
    EXPECT_EQ(why, "no program is registered for tel: URLs");

    std::ofstream(dir_ / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/tel=dialer.desktop\n";
    // A hidden entry is not used even though mimeapps.list names it.
    entry(dir_ / "data" / "applications" / "dialer.desktop", dialer_.string() + " %u", /*hidden=*/true);
    EXPECT_FALSE(openURL("tel://10086", &why));

    // An unbalanced quote leaves the Exec line impossible to split.
    entry(dir_ / "data" / "applications" / "dialer.desktop", "\"unterminated %u");
    EXPECT_FALSE(openURL("tel://10086", &why));

    entry(dir_ / "data" / "applications" / "dialer.desktop", "/nonexistent/dialer %u");
    EXPECT_FALSE(openURL("tel://10086", &why));
    EXPECT_NE(why.find("cannot start"), std::string::npos) << why;

    // An entry name that tries to leave the applications folder is not followed.
    std::ofstream(dir_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/tel=../../dialer.desktop\n";
    EXPECT_FALSE(schemeHandler("tel"));
}

}  // namespace
}  // namespace pv::desktop
