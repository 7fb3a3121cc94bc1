/*
 * Checks WeiboBuddyMgr on community_buddy rows and ABMgr on ab_register_status rows, both sharing
 * one fresh application database. Friends are keyed by account type and user id, so storing one
 * again replaces it. applyWeiboBuddyChanges is all or nothing, while the list inserts of both
 * managers keep the rows that succeed and report failure for the rest. Lookups, removal, hostile
 * keys and CommunityBuddy's name rules are covered too.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "db/ab_mgr.h"
#include "db/init_database.h"
#include "support/log_capture.h"
#include "sqlite/pv_database_additions.h"
#include "db/weibo_buddy_mgr.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::LogCapture;

// buddyInfo holds JSON with escaped quotes and an apostrophe to test that quoted text comes back
// unchanged; kvId 42 and isSupportPush 1 show on read that these fields were stored.
CommunityBuddy buddy(std::optional<std::string> type, std::optional<std::string> uid, int abUid = -1,
                     const char* screenName = "screen") {
    CommunityBuddy b;
    b.wType = std::move(type);
    b.wUid = std::move(uid);
    b.abUid = abUid;
    b.screenName = screenName;
    b.linenumber = "2001";
    b.kvId = 42;
    b.isSupportPush = 1;
    b.buddyInfo = R"({"weibo_type":"sina","weibo_uid":"1","person_info":{"screen_name":"it's \"me\""}})";
    return b;
}

class FriendStoreTest : public ::testing::Test {
protected:
    test::TempHome home_;
    std::shared_ptr<PVDatabase> db_ = InitDatabase::openApplicationDatabase();
    WeiboBuddyMgr buddies_{db_};
    ABMgr statuses_{db_};
};

TEST_F(FriendStoreTest, StoringAFriendTwiceKeepsTheSecondVersion) {
    // Same type and id twice in one list: one row stays, with the second's screen name and remark.
    CommunityBuddy first = buddy("sina", "1");
    CommunityBuddy second = buddy("sina", "1", -1, "renamed");
    second.name = "备注";
    ASSERT_TRUE(buddies_.insertWeiboBuddyList({first, second}));
    auto list = buddies_.queryWeiboBuddyListByType("sina");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].screenName, "renamed");
    EXPECT_EQ(list[0].name, "备注");
    EXPECT_EQ(list[0].buddyInfo, first.buddyInfo);
    EXPECT_EQ(list[0].kvId, 42);
    EXPECT_EQ(list[0].isSupportPush, 1);
    EXPECT_EQ(list[0].abUid, -1);
    // onlineStautsInt is never set and reads back as -1.
    EXPECT_EQ(list[0].onlineStautsInt, -1);
}

TEST_F(FriendStoreTest, ChangesAppliedTogetherAreAllOrNothing) {
    ASSERT_TRUE(buddies_.insertWeiboBuddyList({buddy("addr", "1"), buddy("addr", "2")}));
    // A refused friend undoes the whole change, removals included.
    EXPECT_FALSE(buddies_.applyWeiboBuddyChanges({buddy("addr", "3"), buddy(std::nullopt, "4")}, {"1"}));
    // Sorted so the check does not depend on query order.
    auto keys = [&] {
        std::vector<std::string> out;
        for (const auto& b : buddies_.queryWeiboBuddyListByType("addr")) out.push_back(*b.wUid);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"1", "2"}));
    // Without the refused friend the same change goes through: 3 is added and 1 removed.
    EXPECT_TRUE(buddies_.applyWeiboBuddyChanges({buddy("addr", "3")}, {"1"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"2", "3"}));
    EXPECT_FALSE(db_->inTransaction());
}

TEST_F(FriendStoreTest, AFriendWithoutKeyIsRefusedAndTheRestIsStored) {
    LogCapture log;
    // A null wUid is refused by the table's NOT NULL constraint, whose message reaches the log.
    EXPECT_FALSE(buddies_.insertWeiboBuddy(buddy("sina", std::nullopt)));
    EXPECT_TRUE(log.contains("NOT NULL constraint failed: community_buddy.wUid"));
    // Unlike applyWeiboBuddyChanges, the list insert keeps the two valid sina friends and returns
    // false only for the null-type one.
    EXPECT_FALSE(buddies_.insertWeiboBuddyList({buddy("sina", "1"), buddy(std::nullopt, "2"), buddy("sina", "3")}));
    EXPECT_EQ(buddies_.queryWeiboBuddyListByType("sina").size(), 2u);
    EXPECT_FALSE(db_->inTransaction());
}

TEST_F(FriendStoreTest, LookupsAndRemoval) {
    CommunityBuddy addr = buddy("addr", "7", 12);
    addr.linenumber = "3003";
    ASSERT_TRUE(buddies_.insertWeiboBuddyList({buddy("sina", "7"), addr, buddy("sina", "8")}));

    EXPECT_EQ(buddies_.queryWeiboBuddy("addr", "7")->abUid, 12);
    EXPECT_EQ(buddies_.queryWeiboBuddy("sina", "9"), std::nullopt);
    EXPECT_EQ(buddies_.queryWeiboBuddyListByLinenumber("3003", "addr")->wUid, "7");
    EXPECT_EQ(buddies_.queryWeiboBuddyListByLinenumber("3003", "sina"), std::nullopt);
    EXPECT_EQ(buddies_.queryWeiboBuddyListByLinenumber("3003")->wType, "addr");

    // A user id shared by two account types goes from both.
    ASSERT_TRUE(buddies_.removeWeiboBuddy({"7"}));
    EXPECT_EQ(buddies_.queryWeiboBuddy("addr", "7"), std::nullopt);
    // sina 8 is untouched.
    ASSERT_EQ(buddies_.queryWeiboBuddyListByType("sina").size(), 1u);

    ASSERT_TRUE(buddies_.insertWeiboBuddy(addr));
    // Clearing by type leaves other types; clearWeiboBuddy then empties the table.
    ASSERT_TRUE(buddies_.clearWeiboBuddyByWeiboType("sina"));
    EXPECT_TRUE(buddies_.queryWeiboBuddyListByType("sina").empty());
    EXPECT_EQ(buddies_.queryWeiboBuddyListByType("addr").size(), 1u);
    ASSERT_TRUE(buddies_.clearWeiboBuddy());
    EXPECT_TRUE(buddies_.queryWeiboBuddyListByType("addr").empty());
}

TEST_F(FriendStoreTest, AUserIdStoredOnlyUnderAddrIsNotASinaFriend) {
    ASSERT_TRUE(buddies_.insertWeiboBuddy(buddy("addr", "5")));
    // A lookup needs both type and id to match.
    EXPECT_EQ(buddies_.queryWeiboBuddy("sina", "5"), std::nullopt);
    // Hostile text as a key finds nothing and changes nothing.
    EXPECT_EQ(buddies_.queryWeiboBuddy("addr", "5' OR '1'='1"), std::nullopt);
    // The injection-shaped id matches no row; the call still succeeds and the addr friend stays.
    ASSERT_TRUE(buddies_.removeWeiboBuddy({"x' OR 1=1 --"}));
    EXPECT_EQ(buddies_.queryWeiboBuddyListByType("addr").size(), 1u);
}

TEST(CommunityBuddyTest, ShowNameFallsBackFromRemarkToScreenName) {
    struct Case {
        std::optional<std::string> name, screenName;
        std::string shown;
    };
    // showName uses the remark unless it is absent, empty or whitespace only, then the screen name
    // by the same rule, else an empty string.
    const Case cases[] = {
        {"Remark", "Screen", "Remark"},
        {"   ", "Screen", "Screen"},
        {"\t", std::nullopt, ""},
        {std::nullopt, "  ", ""},
        {std::nullopt, std::nullopt, ""},
        {"", "Screen", "Screen"},
    };
    for (const auto& c : cases) {
        CommunityBuddy b;
        b.name = c.name;
        b.screenName = c.screenName;
        EXPECT_EQ(b.showName(), c.shown) << c.name.value_or("(none)");
    }
    CommunityBuddy chinese;
    chinese.screenName = "张三";
    // Pinyin follows the shown name: each syllable ends with "||", and the initials are joined.
    EXPECT_EQ(chinese.showNamePinyinString(), "zhang||san||");
    EXPECT_EQ(chinese.showNamePinyinFirstLetterString(), "zs");
    EXPECT_EQ(chinese.onlineStautsInt, -1);
    EXPECT_EQ(chinese.kvId, -1);
}

// The apostrophe in compositeName tests that quoted text survives the status table.
ABRegisterStatus status(const char* phone, int abUid, const char* line) {
    ABRegisterStatus s;
    s.phoneNumber = phone;
    s.abUid = abUid;
    s.linenumber = line;
    s.compositeName = "O'Neil";
    s.kvId = 9;
    return s;
}

TEST_F(FriendStoreTest, RegistrationStatusListReplacesTheTable) {
    // The 138 row must vanish when the next list is stored, because each list replaces the table.
    ASSERT_TRUE(statuses_.insertABRegisterStatusList({status("138", 1, "5001")}));
    LogCapture log;
    // The second row repeats the key of the first: refused, the rest stored.
    EXPECT_FALSE(statuses_.insertABRegisterStatusList(
        {status("139", 2, "5002"), status("139", 2, "5003"), status("140", 3, "5004")}));
    auto list = statuses_.queryABRegisterStatusList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].phoneNumber, "139");
    EXPECT_EQ(list[0].linenumber, "5002");
    EXPECT_EQ(list[0].compositeName, "O'Neil");
    EXPECT_EQ(list[0].abIdentifier, -1);
    EXPECT_FALSE(list[0].onlineStatus);
}

TEST_F(FriendStoreTest, RegistrationStatusLookups) {
    ASSERT_TRUE(statuses_.insertABRegisterStatusList({status("138", 1, "5001"), status("139", 2, "10815002")}));
    EXPECT_EQ(statuses_.queryABRegisterStatusByLineNumber("5001")->phoneNumber, "138");
    EXPECT_EQ(statuses_.queryABRegisterStatusByLineNumber("5002")->phoneNumber, "139");
    EXPECT_EQ(statuses_.queryABRegisterStatusByLineNumber("5003"), std::nullopt);
    EXPECT_EQ(statuses_.queryABRegisterStatusByPhoneNumber("139")->abUid, 2);
    // The phone lookup with 5001 finds abUid 1, whose line number is 5001, so this lookup also
    // matches on the line number.
    EXPECT_EQ(statuses_.queryABRegisterStatusByPhoneNumber("5001")->abUid, 1);
    ASSERT_TRUE(statuses_.clearABRegisterStatus());
    EXPECT_TRUE(statuses_.queryABRegisterStatusList().empty());
    // Clearing an already empty table still reports success.
    EXPECT_TRUE(statuses_.clearABRegisterStatus());
}

}  // namespace
}  // namespace pv
