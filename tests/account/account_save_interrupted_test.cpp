// The account's keys change all together or not at all, however the writing
// of the settings file is cut short. The test program stands in for rename
// (forwarding to the kernel): once armed, it lets only so many more renames
// put a saved file in place and fails the rest, which leaves the file as a
// process killed at that moment would.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "account/parlavox_api.h"
#include "peers/account_server/account_server_double.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace {

// Renames still allowed; below zero, every rename goes through.
int gRenamesLeft = -1;

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    if (gRenamesLeft == 0) {
        errno = EIO;
        return -1;
    }
    if (gRenamesLeft > 0) --gRenamesLeft;
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace pv {
namespace {

using Account = std::map<std::string, std::optional<std::string>>;

constexpr const char* kAccountKeys[] = {"kv_user",  "kv_id",           "kv_check_token",     "username",
                                        "password", "kv_addr_account", "kv_addr_auth_param", "kv_community_account",
                                        "kv_community_auth_param", "authData"};

// Another user than the fixture's, with both kinds of account.
constexpr const char* kNewUser =
    R"({"kv_id":10002,"check_token":"token-new","line_number":"8001002","line_password":"line-new",)"
    R"("bound_accounts":[{"weibo_type":"addr","weibo_uid":"ku4YCWBpESzirYK+zpYhSA==","auth_param":"{\"auth_token\":\"a2\"}"},)"
    R"({"weibo_type":"sina","weibo_uid":"1864002","auth_param":"{\"oauth_token\":\"o2\",\"oauth_token_secret\":\"s2\"}"}]})";

Account accountKeys() {
    Account out;
    for (const char* key : kAccountKeys) out[key] = UserDefaults::standard().stringForKey(key);
    return out;
}

// What the next start of the program finds.
Account accountOnDisk() {
    UserDefaults::resetStandard();
    return accountKeys();
}

struct Change {
    const char* what;
    bool accountBefore;  // the fixture's account is stored first
    std::function<bool()> apply;
};

TEST(AccountSaveInterruptedTest, LeavesTheAccountBeforeOrTheWholeNewOne) {
    const std::string oldUser = test::AccountServerDouble::fixture("user_info.json");
    const Change changes[] = {
        {"a sign-up", false, [] { return ParlavoxApi::saveParlavoxUserInfo(kNewUser); }},
        {"a reply over an account", true, [] { return ParlavoxApi::saveParlavoxUserInfo(kNewUser); }},
        {"the removal of the account", true, [] { return ParlavoxApi::removeParlavoxUserInfoInNSUserDefaults(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // The account before and after the change, made uninterrupted.
        Account before, after;
        {
            test::TempHome home;
            UserDefaults::resetStandard();
            if (change.accountBefore) ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(oldUser));
            before = accountOnDisk();
            ASSERT_TRUE(change.apply());
            after = accountOnDisk();
            ASSERT_NE(before, after);
        }
        // Cut short after each number of files written, from none to more than there are keys.
        for (int renames = 0; renames <= static_cast<int>(std::size(kAccountKeys)) + 1; ++renames) {
            SCOPED_TRACE("renames allowed: " + std::to_string(renames));
            test::TempHome home;
            UserDefaults::resetStandard();
            if (change.accountBefore) ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(oldUser));
            gRenamesLeft = renames;
            const bool changed = change.apply();
            gRenamesLeft = -1;
            // The running program holds what the file holds.
            const Account running = accountKeys();
            const Account restarted = accountOnDisk();
            EXPECT_EQ(running, restarted);
            EXPECT_EQ(restarted, renames == 0 ? before : after);
            EXPECT_EQ(changed, renames > 0);
        }
    }
    UserDefaults::resetStandard();
}

}  // namespace
}  // namespace pv
