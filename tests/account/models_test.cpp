/*
 * Checks the reply models' readers. Each builds a model from a parsed JSON dictionary through a
 * static factory, with fixed defaults for fields that are absent, null or of the wrong type.
 * Integers fall back to 0 or -1 and strings to the empty string. Optional lists stay unset rather
 * than empty, and entries that are not objects are dropped. Some models also write a stored form
 * back out. A friend, for one, keeps only part of what it read, so rebuilding from the stored form
 * gives defaults for the rest.
 */
#include <gtest/gtest.h>

#include "account/parlavox_user_info.h"
#include "account/wb_app_version.h"
#include "account/wb_friend.h"
#include "account/wb_friend_auth_msg.h"
#include "account/wb_missed_call.h"
#include "account/wb_search_user_result.h"
#include "json/string_json_parsing.h"

namespace pv {
namespace {

// A text that is not an object fails the test without stopping it, and an empty dictionary is
// returned so the case still runs.
Dictionary json(const char* text) {
    auto v = JSONValue(text);
    EXPECT_TRUE(v && v->isDictionary()) << text;
    return v && v->isDictionary() ? v->dictionary() : Dictionary{};
}

// Integer fields read 0 when absent and -1 when null. Numeric strings are parsed and other strings
// read 0. A value past 32 bits is truncated: 4294967297, which is 2^32 + 1, reads 1.
TEST(ReplyModelsTest, IntegersReadZeroWhenAbsentAndMinusOneWhenNull) {
    struct Case {
        const char* json;
        std::int32_t friendVersion;
        std::int32_t nextPosition;
    };
    const Case cases[] = {
        {R"({"friend_version":7,"next_position":3})", 7, 3},
        {R"({"friend_version":null})", -1, 0},
        {R"({})", 0, 0},
        {R"({"friend_version":"12","next_position":"x"})", 12, 0},
        {R"({"friend_version":4294967297})", 1, 0},  // cut to 32 bits
    };
    for (const auto& c : cases) {
        const auto page = WBFriendResult::friendResultWithJsonDictionary(json(c.json));
        EXPECT_EQ(page.friendVersion, c.friendVersion) << c.json;
        EXPECT_EQ(page.nextPosition, c.nextPosition) << c.json;
        EXPECT_FALSE(page.friends) << c.json;  // no list, not an empty one
    }
}

TEST(ReplyModelsTest, AFriendPageAndItsFriends) {
    // The third list element is not an object and is skipped, leaving two friends. The second
    // friend has a numeric uid and a person_info that is not an object.
    const auto page = WBFriendResult::friendResultWithJsonDictionary(
        json(R"({"friends":[{"weibo_type":"sina","weibo_uid":"1","kv_id":null,"is_support_push":"true",
                  "person_info":{"screen_name":"李四","gender":null}},
                 {"weibo_uid":2,"person_info":"not an object"}, "not a friend"]})"));
    ASSERT_TRUE(page.friends);
    ASSERT_EQ(page.friends->size(), 2u);
    const WBFriend& first = (*page.friends)[0];
    // A null kv_id reads -1, and the string "true" counts as true for is_support_push.
    EXPECT_EQ(first.kvId, -1);
    EXPECT_TRUE(first.isSupportPush);
    // Strings read empty both when absent, like category, and when null, like gender.
    EXPECT_EQ(first.category, Value(""));
    ASSERT_TRUE(first.personInfo);
    EXPECT_EQ(first.personInfo->screenName, Value("李四"));
    EXPECT_EQ(first.personInfo->gender, Value(""));
    EXPECT_EQ(first.personInfo->personInfoToJsonDictionary()["gender"], Value(""));
    // A person built by the reader writes all seven of its fields, defaults included. A
    // default-constructed person, further down, writes only the fields that were set.
    EXPECT_EQ(first.personInfo->personInfoToJsonDictionary().size(), 7u);

    const WBFriend& second = (*page.friends)[1];
    EXPECT_EQ(second.weiboUid, Value(2));  // a number stays a number
    EXPECT_FALSE(second.personInfo);
    EXPECT_EQ(second.kvId, 0);
    // With no person, the stored form holds at most the friend's type and uid.
    EXPECT_LE(second.friendToJsonDictionary().size(), 2u);
}

TEST(ReplyModelsTest, AFriendRebuiltFromItsStoredFormKeepsOnlyItsIdentityAndPerson) {
    const auto original = WBFriend::friendWithJsonDictionary(
        json(R"({"weibo_type":"addr","weibo_uid":"13900001111","category":"updated","kv_id":5,
                 "line_number":"8001","is_support_push":true,"person_info":{"remark_name":"老王"}})"));
    const Dictionary stored = original.friendToJsonDictionary();
    // Only weibo_type, weibo_uid and person_info are stored. The category, kv_id, line number and
    // push flag are dropped, so the rebuilt friend gets their defaults.
    EXPECT_EQ(stored.size(), 3u);
    const auto rebuilt = WBFriend::friendWithJsonDictionary(stored);
    EXPECT_EQ(rebuilt.weiboType, Value("addr"));
    EXPECT_EQ(rebuilt.personInfo->remarkName, Value("老王"));
    EXPECT_EQ(rebuilt.kvId, 0);
    EXPECT_EQ(rebuilt.category, Value(""));
    EXPECT_EQ(rebuilt.lineNumber, Value(""));
    EXPECT_FALSE(rebuilt.isSupportPush);

    // A person made empty and filled through its fields writes only what was set.
    WBPersonInfo empty;
    empty.screenName = "x";
    EXPECT_EQ(empty.personInfoToJsonDictionary(), (Dictionary{{"screen_name", "x"}}));
    // A default friend writes an empty dictionary.
    EXPECT_TRUE(WBFriend().friendToJsonDictionary().empty());
}

TEST(ReplyModelsTest, MissedCallsKeepWhatTheReaderMade) {
    const auto call = WBMissedCall::missedCallWithJsonDictionary(
        json(R"({"call_id":77,"caller_line_number":"8001003","caller_screen_name":null})"));
    // A numeric call_id stays a number, a null screen name reads empty, and an absent start time
    // also reads empty.
    EXPECT_EQ(call.callId, Value(77));
    EXPECT_EQ(call.callerLineNumber, Value("8001003"));
    EXPECT_EQ(call.callerScreenName, Value(""));
    EXPECT_EQ(call.callStartTime, Value(""));
}

TEST(ReplyModelsTest, FriendAuthorisationMessagesReadTheirCategorysKeys) {
    // The keys read depend on category. A reply reads relpy_memo, reply_weibo_uid and
    // replyProfileImageUrl as those keys stand, and ignores the plain memo key.
    const auto reply = WBFriendAuthMsg::friendAuthMsgWithJsonDictionary(
        json(R"({"friend_auth_msg_id":5,"category":"reply","reply_weibo_uid":null,"relpy_memo":"好的",
                 "replyProfileImageUrl":"p","is_accept":1,"memo":"not this one"})"));
    EXPECT_EQ(reply.memo, Value("好的"));
    // A null reply_weibo_uid reads -1 and is_accept given as 1 counts as true. replyAction is
    // absent and stays a null Value, not an empty string.
    EXPECT_EQ(reply.weiboUid, -1);
    EXPECT_EQ(reply.profileImageUrl, Value("p"));
    EXPECT_TRUE(reply.isAccept);
    EXPECT_TRUE(reply.replyAction.isNull());

    const auto request = WBFriendAuthMsg::friendAuthMsgWithJsonDictionary(
        json(R"({"category":"request","requestor_weibo_uid":"42","memo":"hi","is_accept":true})"));
    // A request reads requestor_weibo_uid from a string and reads the plain memo key.
    EXPECT_EQ(request.weiboUid, 42);
    EXPECT_EQ(request.memo, Value("hi"));
    // For a request, isAccept reads false even though the reply sets is_accept to true.
    EXPECT_FALSE(request.isAccept);

    const auto other = WBFriendAuthMsg::friendAuthMsgWithJsonDictionary(json(R"({"category":"x","memo":"m"})"));
    // Any other category reads no memo, which stays null, while strings such as timeStamp still
    // default to empty.
    EXPECT_TRUE(other.memo.isNull());
    EXPECT_EQ(other.timeStamp, Value(""));
}

TEST(ReplyModelsTest, SearchResultsAndAppVersion) {
    const auto result = WBSearchUserResult::searchUserResultWithJsonDictionary(
        json(R"({"hit_count":1,"next_position":20,"users":[{"weibo_uid":"9","person_info":{"screen_name":"王五"}}]})"));
    EXPECT_EQ(result.hitCount, 1);
    // Here nextPosition is kept as a Value, a number in this case, unlike the friend page's 32-bit
    // integer; description keeps its array as given.
    EXPECT_EQ(result.nextPosition, Value(20));
    ASSERT_TRUE(result.users);
    EXPECT_EQ((*result.users)[0].personInfo->screenName, Value("王五"));

    const auto version = WBAppVersion::appVersionWithJsonDictionary(json(R"({"ver_int":171,"description":["a","b"]})"));
    EXPECT_EQ(version.verInt, 171);
    EXPECT_EQ(version.description, Value(Array{"a", "b"}));
    EXPECT_EQ(version.appName, Value(""));
}

TEST(AccountModelsTest, UserInfoAndLines) {
    const auto user = ParlavoxUserInfo::userInfoWithJsonDictionary(
        json(R"({"kv_id":null,"check_token":"t","is_beta_tester":1,"bound_accounts":[{"weibo_type":"addr","weibo_uid":5},7]})"));
    // A null kv_id reads -1 and an absent one reads 0. is_beta_tester given as 1 counts as true.
    // The bound account 7 is not an object and is dropped.
    EXPECT_EQ(user.kvId, -1);
    EXPECT_EQ(user.kvCheckToken, Value("t"));
    EXPECT_EQ(user.lineNumber, Value(""));
    EXPECT_TRUE(user.isBetaTester);
    EXPECT_FALSE(user.isNewUser);
    ASSERT_TRUE(user.boundAccounts);
    ASSERT_EQ(user.boundAccounts->size(), 1u);
    EXPECT_EQ((*user.boundAccounts)[0].accountMeta(), "addr:5");
    EXPECT_EQ(ParlavoxUserInfo::userInfoWithJsonDictionary(json("{}")).kvId, 0);
    // A bound_accounts value that is not an array leaves the list unset.
    EXPECT_FALSE(ParlavoxUserInfo::userInfoWithJsonDictionary(json(R"({"bound_accounts":{}})")).boundAccounts);

    struct Case {
        const char* json;
        std::int32_t online;
    };
    // isOnlineInt gives -1 without a line number, and an empty one counts as none. Otherwise it
    // gives 1 when online and 0 when is_online is null.
    const Case lines[] = {
        {R"({"is_online":true})", -1},
        {R"({"line_number":"","is_online":true})", -1},
        {R"({"line_number":"8001","is_online":true})", 1},
        {R"({"line_number":"8001","is_online":null})", 0},
    };
    for (const auto& c : lines)
        EXPECT_EQ(ParlavoxLineInfo::lineInfoWithJsonDictionary(json(c.json)).isOnlineInt(), c.online) << c.json;
}

}  // namespace
}  // namespace pv
