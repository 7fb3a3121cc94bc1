// What an account leaves on the phone goes by one routine: its rows in the
// application database first, then its keys, or, when a table keeps its
// rows, nothing of the keys.
#include <filesystem>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "account/account_keys.h"
#include "db/account_data.h"
#include "db/init_database.h"
#include "db/support/account_rows.h"
#include "platform/services/user_defaults.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

using Types = std::multiset<std::string>;

struct Left {
    Types friends;     // community_buddy rows, by account type
    Types calls;       // kv_call_log rows, by account type
    int details;       // kv_call_log_detail rows
    int registrations; // ab_register_status rows
};

struct Case {
    const char* name;
    AccountKind kind;
    // A table that refuses to give up rows, or none.
    const char* refusing;
    // The settings file cannot be written.
    bool settingsBlocked;
    AccountRemoval result;
    Left left;
    // Whether the account's keys outside the microblog binding, and the
    // binding's own, are still there.
    bool accountKeysLeft;
    bool bindingKeysLeft;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AccountDataTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        UserDefaults::resetStandard();
        for (const char* key : account::kAccountKeys) defaults().setObject(key, std::string("held"));
        defaults().setObject(account::kDeviceToken, "0a1b");
        defaults().setObject("isPushFriendPresence", true);

        ASSERT_TRUE(test::storeAccountRows(db_));
    }
    void TearDown() override {
        blocked_.reset();
        UserDefaults::resetStandard();
    }

    static UserDefaults& defaults() { return UserDefaults::standard(); }
    Types typesIn(const char* table) {
        Types out;
        auto rows = db_->executeQuery(std::string("select wType from ") + table);
        while (rows && rows->next()) out.insert(rows->stringForColumn("wType").value_or(""));
        return out;
    }
    Left left() {
        return {typesIn("community_buddy"), typesIn("kv_call_log"),
                intForQuery(*db_, "select count(*) from kv_call_log_detail"),
                intForQuery(*db_, "select count(*) from ab_register_status")};
    }
    // Of the keys, whether any outside the binding and any of the binding are held.
    std::pair<bool, bool> keysHeld() {
        const std::set<std::string> binding(account::kMicroblogBindingKeys.begin(), account::kMicroblogBindingKeys.end());
        std::pair<bool, bool> held{false, false};
        for (const char* key : account::kAccountKeys) {
            if (defaults().objectForKey(key).isNull()) continue;
            (binding.count(key) ? held.second : held.first) = true;
        }
        return held;
    }

    test::TempHome home_;
    std::shared_ptr<PVDatabase> db_ = InitDatabase::openApplicationDatabase();
    test::LogCapture log_;
    std::optional<test::FileWriteBlock> blocked_;
};

TEST_P(AccountDataTest, RowsGoFirstThenKeys) {
    const Case& c = GetParam();
    if (c.refusing)
        ASSERT_TRUE(db_->executeUpdate(std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + c.refusing +
                                       " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    if (c.settingsBlocked) {
        // Neither the settings file nor its folder takes a write: no save goes through.
        blocked_.emplace(defaults().file());
        ASSERT_TRUE(blocked_->holds());
    }

    EXPECT_EQ(removeAccountData(db_, c.kind), c.result);

    const Left now = left();
    EXPECT_EQ(now.friends, c.left.friends);
    EXPECT_EQ(now.calls, c.left.calls);
    EXPECT_EQ(now.details, c.left.details);
    EXPECT_EQ(now.registrations, c.left.registrations);
    // What the next start reads.
    UserDefaults::resetStandard();
    EXPECT_EQ(keysHeld(), std::make_pair(c.accountKeysLeft, c.bindingKeysLeft));
    EXPECT_EQ(defaults().stringForKey(account::kDeviceToken), "0a1b");
    EXPECT_TRUE(defaults().boolForKey("isPushFriendPresence"));
    if (c.result != AccountRemoval::Removed) EXPECT_TRUE(log_.contains("could not"));
}

INSTANTIATE_TEST_SUITE_P(
    EachAccountAndWhatStandsInTheWay, AccountDataTest,
    ::testing::Values(
        // The signed-in account takes every row of the four tables with it.
        Case{"SignedIn", AccountKind::SignedIn, nullptr, false, AccountRemoval::Removed, {{}, {}, 0, 0}, false, false},
        // The microblog account takes its own rows; the address book's and
        // the registrations stay, and so does every call's detail row.
        Case{"Microblog", AccountKind::Microblog, nullptr, false, AccountRemoval::Removed,
             {{"addr"}, {"addr"}, 2, 1}, true, false},
        // Rows that stay keep the keys: the account is still there to go.
        Case{"SignedInFriendsRefused", AccountKind::SignedIn, "community_buddy", false, AccountRemoval::RowsKept,
             {{"addr", "sina"}, {}, 0, 0}, true, true},
        Case{"SignedInCallsRefused", AccountKind::SignedIn, "kv_call_log", false, AccountRemoval::RowsKept,
             {{}, {"addr", "sina"}, 0, 0}, true, true},
        Case{"SignedInRegistrationsRefused", AccountKind::SignedIn, "ab_register_status", false,
             AccountRemoval::RowsKept, {{}, {}, 0, 1}, true, true},
        Case{"MicroblogFriendsRefused", AccountKind::Microblog, "community_buddy", false, AccountRemoval::RowsKept,
             {{"addr", "sina"}, {"addr"}, 2, 1}, true, true},
        Case{"MicroblogCallsRefused", AccountKind::Microblog, "kv_call_log", false, AccountRemoval::RowsKept,
             {{"addr"}, {"addr", "sina"}, 2, 1}, true, true},
        // Keys that cannot be saved away stay, all of them.
        Case{"SignedInSettingsBlocked", AccountKind::SignedIn, nullptr, true, AccountRemoval::KeysKept,
             {{}, {}, 0, 0}, true, true},
        Case{"MicroblogSettingsBlocked", AccountKind::Microblog, nullptr, true, AccountRemoval::KeysKept,
             {{"addr"}, {"addr"}, 2, 1}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv
