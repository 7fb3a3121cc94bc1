// The account's keys change all together or not at all, however the writing
// of the settings file is cut short. The test program stands in for rename
// (forwarding to the kernel): once armed, it lets only so many more renames
// put a saved file in place and fails the rest, which leaves the file as a
// process killed at that moment would. It stands in for fsync too, to fail
// the folder's sync after a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/parlavox_api.h"
#include "peers/account_server/account_server_double.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace {

// Renames still allowed; below zero, every rename goes through.
int gRenamesLeft = -1;
// A folder's sync fails: the rename before it stands.
bool gFailFolderSync = false;

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st {};
    if (gFailFolderSync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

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

std::vector<Change> accountChanges() {
    return {
        {"a sign-up", false, [] { return ParlavoxApi::saveParlavoxUserInfo(kNewUser); }},
        {"a reply over an account", true, [] { return ParlavoxApi::saveParlavoxUserInfo(kNewUser); }},
        {"the removal of the account", true, [] { return ParlavoxApi::removeParlavoxUserInfoInNSUserDefaults(); }},
    };
}

// A fresh home, with the fixture's account when the change wants one.
void startHome(const Change& change) {
    UserDefaults::resetStandard();
    if (change.accountBefore)
        ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(test::AccountServerDouble::fixture("user_info.json")));
}

// The account before and after the change, made uninterrupted.
std::pair<Account, Account> uninterrupted(const Change& change) {
    test::TempHome home;
    startHome(change);
    const Account before = accountOnDisk();
    EXPECT_TRUE(change.apply());
    return {before, accountOnDisk()};
}

TEST(AccountSaveInterruptedTest, LeavesTheAccountBeforeOrTheWholeNewOne) {
    for (const Change& change : accountChanges()) {
        SCOPED_TRACE(change.what);
        const auto [before, after] = uninterrupted(change);
        ASSERT_NE(before, after);
        // Cut short after each number of files written, from none to more than there are keys.
        for (int renames = 0; renames <= static_cast<int>(std::size(kAccountKeys)) + 1; ++renames) {
            SCOPED_TRACE("renames allowed: " + std::to_string(renames));
            test::TempHome home;
            startHome(change);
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

// Renamed in place, the new file is what the next start reads, even when its
// folder cannot be synced: the change says it is made, and the running
// program holds it too.
TEST(AccountSaveInterruptedTest, AFolderThatCannotBeSyncedKeepsTheNewAccountAndSaysSo) {
    for (const Change& change : accountChanges()) {
        SCOPED_TRACE(change.what);
        const Account after = uninterrupted(change).second;
        test::TempHome home;
        startHome(change);
        gFailFolderSync = true;
        const bool changed = change.apply();
        gFailFolderSync = false;
        EXPECT_TRUE(changed);
        EXPECT_EQ(accountKeys(), after);
        EXPECT_EQ(accountOnDisk(), after);
    }
    UserDefaults::resetStandard();
}

}  // namespace
}  // namespace pv
