// The friend update list of a mutual-follower pass: what is removed, added
// and updated, and what is left alone.
#include <gtest/gtest.h>

#include "json/object_json_writing.h"
#include "screens/buddy_friend_updates.h"

namespace pv {
namespace {

// Builds the profile through the same JSON-dictionary path a download takes, so every field is set
// as the parser sets it. The id string goes through std::stoll, so a non-numeric id would throw.
// The default avatar "a.png" means two calls that differ only in avatar produce profiles that
// differ in one field.
std::shared_ptr<User> user(const std::string& id, const std::string& name, const std::string& avatar = "a.png") {
    return User::userWithJsonDictionary(Dictionary{{"id", std::stoll(id)},
                                                   {"screen_name", name},
                                                   {"profile_image_url", avatar},
                                                   {"description", "d"},
                                                   {"gender", "f"},
                                                   {"url", "http://u"},
                                                   {"location", "北京"}});
}

// A stored buddy as a download leaves it, made from the same profile.
CommunityBuddy stored(const std::shared_ptr<User>& u, const std::string& remark) {
    // The stored entry begins as a fresh conversion of the same profile, and only its remark name
    // is then replaced. A stored buddy therefore differs from what the remote profile converts to
    // in its remark alone, unless the profile itself has changed.
    WBFriend f = userToWBFiend(*u);
    f.personInfo->remarkName = remark;
    CommunityBuddy b;
    b.wType = "sina";
    b.wUid = *u->userId;
    // The entry is kept as JSON text in buddyInfo. The bare buddy in the next test has none, and
    // its uid is left out of the list even though the remote side has a profile for it.
    b.buddyInfo = JSONRepresentation(Value(f.friendToJsonDictionary()));
    return b;
}

TEST(BuddyFriendUpdatesTest, AUserBecomesAnEntryWithItsScreenNameAsRemark) {
    const WBFriend f = userToWBFiend(*user("1864003", "李四"));
    EXPECT_EQ(f.weiboType, Value("sina"));
    EXPECT_EQ(f.weiboUid, Value("1864003"));
    EXPECT_EQ(f.personInfo->remarkName, Value("李四"));
    EXPECT_EQ(f.personInfo->gender, Value("f"));
    EXPECT_EQ(f.personInfo->homePage, Value("http://u"));
    // Only gender 1 gives "m"; the 0 set in the other case gives "-". The mark string does nothing
    // but choose which number is set.
    for (const auto& [mark, gender] : std::vector<std::pair<const char*, const char*>>{{"m", "m"}, {"x", "-"}}) {
        auto u = user("1", "a");
        u->gender = std::string(mark) == "m" ? 1 : 0;
        EXPECT_EQ(userToWBFiend(*u).personInfo->gender, Value(gender));
    }
}

// Local uids 1 to 4 against remote uids 1, 2, 4 and 5. Uid 3 is only local and is removed. Uid 5
// is only remote and is added. Uid 2 has a new avatar and is updated. Uid 1 differs only in its
// remark and gives nothing, and uid 4 has no stored entry. That makes three items, with the
// removal first.
TEST(BuddyFriendUpdatesTest, RemovalsComeFirstThenAdditionsAndChanges) {
    const auto kept = user("1", "same"), moved = user("2", "old avatar"), gone = user("3", "gone");
    std::map<std::string, CommunityBuddy> local{
        {"1", stored(kept, "我的备注")}, {"2", stored(moved, "老二")}, {"3", stored(gone, "x")}};
    CommunityBuddy bare;  // stored without its entry: left alone
    bare.wUid = "4";
    local["4"] = bare;

    std::map<std::string, std::shared_ptr<User>> remote{
        {"1", kept}, {"2", user("2", "old avatar", "new.png")}, {"4", user("4", "bare")}, {"5", user("5", "新朋友")}};
    const Array list = buddyFriendUpdateList(local, remote);
    // On a wrong size the whole list is printed, so the failure shows what was produced.
    ASSERT_EQ(list.size(), 3u) << Value(list).debugDescription();
    // A removal carries only the type, the uid and the action, with no person_info.
    EXPECT_EQ(list[0].dictionary(), (Dictionary{{"weibo_type", "sina"}, {"weibo_uid", "3"}, {"action", "removed"}}));
    EXPECT_EQ(list[1]["action"].string(), "updated");
    EXPECT_EQ(list[1]["weibo_uid"].string(), "2");
    EXPECT_EQ(list[1]["person_info"]["profile_image_url"].string(), "new.png");
    // The update takes the new profile but keeps the stored remark "老二" rather than the screen
    // name.
    EXPECT_EQ(list[1]["person_info"]["remark_name"].string(), "老二") << "the stored remark name stays";
    EXPECT_EQ(list[2]["action"].string(), "added");
    EXPECT_EQ(list[2]["weibo_uid"].string(), "5");
    EXPECT_EQ(list[2]["person_info"]["screen_name"].string(), "新朋友");
}

TEST(BuddyFriendUpdatesTest, NothingChangedUploadsNothing) {
    const auto a = user("1", "a"), b = user("2", "b");
    // The stored remarks "r" and "s" differ from the screen names, yet give no update, so the
    // remark does not count as a change. Two empty maps give an empty list.
    EXPECT_TRUE(buddyFriendUpdateList({{"1", stored(a, "r")}, {"2", stored(b, "s")}}, {{"1", a}, {"2", b}}).empty());
    EXPECT_TRUE(buddyFriendUpdateList({}, {}).empty());
}

}  // namespace
}  // namespace pv
