// Device tokens published in the user's private registry folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/services/push/device_token.h"
#include "platform/services/push/push_registry.h"
#include "support/temp_home.h"

namespace pv::push {
namespace {

// registry_ points at a folder not yet made, which publish creates; token_ is 64 lowercase c's, a
// form publish accepts.
class PushRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        registry_ = folder_.path() / "registry";
        ::setenv("PARLAVOX_PUSH_DIR", registry_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("PARLAVOX_PUSH_DIR"); }

    test::TempHome folder_;
    std::filesystem::path registry_;
    const std::string token_ = std::string(64, 'c');
};

TEST_F(PushRegistry, PublishesLooksUpAndWithdrawsATokenInAPrivateFolder) {
    ASSERT_TRUE(publish(token_, "/run/a/push.sock"));
    struct stat st {};
    ASSERT_EQ(::stat(registry_.c_str(), &st), 0);
    // publish made the folder owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(lookup(token_), std::optional<std::filesystem::path>("/run/a/push.sock"));

    // A newer program with the same token replaces the entry; the older one
    // leaving does not take the newer one's entry away.
    ASSERT_TRUE(publish(token_, "/run/b/push.sock"));
    // Withdrawing with the older path leaves the entry alone because it now names b; only the path
    // the entry holds removes it.
    withdraw(token_, "/run/a/push.sock");
    EXPECT_EQ(lookup(token_), std::optional<std::filesystem::path>("/run/b/push.sock"));
    withdraw(token_, "/run/b/push.sock");
    std::string why;
    EXPECT_FALSE(lookup(token_, &why));
    EXPECT_EQ(why, "no device has that token");
}

TEST_F(PushRegistry, RefusesAFolderOthersCanReachAndMalformedTokens) {
    // mkdir's mode is masked by the umask, so chmod sets 0755 exactly.
    ASSERT_EQ(::mkdir(registry_.c_str(), 0755), 0);
    ::chmod(registry_.c_str(), 0755);
    std::string why;
    EXPECT_FALSE(publish(token_, "/run/a/push.sock", &why));
    EXPECT_NE(why.find("not the user's own private folder"), std::string::npos) << why;

    ::chmod(registry_.c_str(), 0700);
    // The last one is 3 + 61 = 64 characters, so it is refused for its characters, not its length;
    // 64 G's and 64 A's likewise.
    for (const std::string& bad : std::vector<std::string>{"", "abc", std::string(64, 'G'), std::string(64, 'A'), "../" + std::string(61, 'a')}) {
        EXPECT_FALSE(isValidToken(bad)) << bad;
        EXPECT_FALSE(publish(bad, "/run/a/push.sock")) << bad;
        EXPECT_FALSE(lookup(bad)) << bad;
    }
}

TEST_F(PushRegistry, TheDeviceTokenIsMadeOnceAndKeptPrivate) {
    const auto token = deviceToken();
    ASSERT_TRUE(token);
    EXPECT_TRUE(isValidToken(*token));
    EXPECT_EQ(deviceToken(), token);
    struct stat st {};
    // The token is stored in device_token in the push folder, readable and writable by its owner
    // only.
    ASSERT_EQ(::stat((pushDirectory() / "device_token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A damaged file gives way to a new token.
    std::ofstream(pushDirectory() / "device_token") << "not a token\n";
    // Text that is not a valid token is replaced by a fresh one rather than returned.
    const auto replaced = deviceToken();
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(isValidToken(*replaced));
    EXPECT_NE(replaced, token);
}

}  // namespace
}  // namespace pv::push
