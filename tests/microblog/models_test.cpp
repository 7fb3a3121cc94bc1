// The models from the service's JSON: the fixtures whole, then tables of
// absent, null and wrong-typed fields; ages on the main loop's virtual clock.
#include <gtest/gtest.h>


#include "json/string_json_parsing.h"
#include "microblog/comment.h"
#include "microblog/model_reading.h"
#include "microblog/status.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "core/run_loop.h"
#include "support/utc_time.h"

namespace pv {
namespace {

// Parses a JSON text and takes its top level as a dictionary; every table row below is a single
// object.
Dictionary object(const std::string& json) { return JSONValue(json).value().dictionary(); }

// Takes the fixture's top level as an array, so it suits only the list fixtures; users.json is
// instead reached through its "users" key.
Array fixtureArray(const std::string& file) {
    return JSONValue(test::MicroblogServerDouble::fixture(file)).value().array();
}

// Each timeline entry covers one field group: entry 0 the full set, 1 a plain source, 2
// coordinates, 3 a picture and 4 a repost of entry 0, so a change to one reader fails only its own
// checks.
TEST(MicroblogModels, TimelineFixtureReadsWhole) {
    const Array timeline = fixtureArray("timeline.json");
    ASSERT_EQ(timeline.size(), 5u);
    const Status first(timeline[0].dictionary());
    EXPECT_EQ(first.statusId, 5000000000);
    EXPECT_EQ(first.createdAt, test::utcTime(2010, 11, 2, 16, 15, 0));
    EXPECT_EQ(first.text, "第0条微博 &amp; more");  // status texts stay as sent
    EXPECT_EQ(first.source, "微博客户端");
    EXPECT_EQ(first.sourceUrl, "http://t.example.com/app");
    EXPECT_TRUE(first.favorited);
    EXPECT_EQ(first.inReplyToStatusId, 4999);
    EXPECT_EQ(first.inReplyToUserId, 0);  // "" reads as no number
    ASSERT_TRUE(first.user);
    EXPECT_EQ(first.user->screenName, "张三");
    EXPECT_EQ(first.user->userKey, 1864002);
    EXPECT_EQ(first.user->profileLargeImageUrl, "http://tp1.example.com/1864002/180/1");

    const Status plainSource(timeline[1].dictionary());
    EXPECT_EQ(plainSource.source, "网页");
    EXPECT_FALSE(plainSource.sourceUrl);
    const Status located(timeline[2].dictionary());
    EXPECT_DOUBLE_EQ(located.longitude, 118.3);
    EXPECT_DOUBLE_EQ(located.latitude, 39.9);
    const Status pictured(timeline[3].dictionary());
    EXPECT_EQ(pictured.bmiddlePic, "http://ww1.example.com/bmiddle/a.jpg");
    const Status repost(timeline[4].dictionary());
    ASSERT_TRUE(repost.retweetedStatus);
    EXPECT_EQ(repost.retweetedStatus->statusId, 5000000000);
    EXPECT_EQ(repost.retweetedStatus->user->screenName, "张三");

    const Array users = JSONValue(test::MicroblogServerDouble::fixture("users.json")).value()["users"].array();
    const User me(users[0].dictionary());
    EXPECT_EQ(me.userId, "1864001");
    EXPECT_EQ(me.description, "说话 & 打电话 <免费>");
    EXPECT_EQ(me.province, "");
    // Gender is kept as a number, and entries 0 and 2 cover its two set values, 1 and 2.
    EXPECT_EQ(me.gender, 1);
    EXPECT_EQ(me.followersCount, 100);
    EXPECT_EQ(me.favoritesCount, 0);
    EXPECT_EQ(User(users[2].dictionary()).gender, 2);
    EXPECT_TRUE(User(users[2].dictionary()).verified);

    const Array comments = fixtureArray("comments.json");
    // Entry 1 of comments.json replies to comment 7001 and entry 0 replies to none, so both
    // branches of the nested reply are read.
    const Comment reply(comments[1].dictionary());
    ASSERT_TRUE(reply.replyComment);
    EXPECT_EQ(reply.replyComment->commentId, 7001);
    EXPECT_FALSE(Comment(comments[0].dictionary()).replyComment);
    EXPECT_EQ(reply.sourceUrl, "http://t.example.com");
    EXPECT_EQ(reply.status->statusId, 5000000000);

    const DirectMessage dm(fixtureArray("direct_messages.json")[0].dictionary());
    EXPECT_EQ(dm.senderScreenName, "李四");
    EXPECT_EQ(dm.senderId, 1864003);
    // 0 is also what an unreadable or absent creation time yields, as the creation-time test below
    // shows.
    EXPECT_EQ(dm.createdAt, 0);
    EXPECT_EQ(dm.recipient->userId, "1864001");
}

// One table row: a JSON object, a reader that prints one model field as text, and the text
// expected.
struct FieldCase {
    const char* json;
    std::function<std::string(const Dictionary&)> read;
    const char* expected;
};

// Quoting keeps an empty string apart from no value, which the screen_name rows rely on: null
// gives "" but a missing key gives nil.
std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "nil"; }

class ModelFields : public testing::TestWithParam<FieldCase> {};

TEST_P(ModelFields, AbsentNullAndWrongTypesReadAsDocumented) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(c.read(object(c.json)), c.expected) << c.json;
}

// Each reader builds a fresh model for the field it prints, so a row checks one reading path and
// shares no state with another.
auto userText = [](const Dictionary& d) { return opt(User(d).screenName); };
auto userId = [](const Dictionary& d) { return opt(User(d).userId) + "/" + std::to_string(User(d).userKey); };
auto userGender = [](const Dictionary& d) { return std::to_string(User(d).gender); };
auto userCount = [](const Dictionary& d) { return std::to_string(User(d).followersCount); };
auto userFlag = [](const Dictionary& d) { return std::to_string(User(d).verified); };
auto statusId = [](const Dictionary& d) { return std::to_string(Status(d).statusId); };
auto replyTo = [](const Dictionary& d) { return std::to_string(Status(d).inReplyToStatusId); };
auto statusSource = [](const Dictionary& d) { return Status(d).source + "|" + opt(Status(d).sourceUrl); };
auto statusGeo = [](const Dictionary& d) { return std::to_string(Status(d).longitude) + "," + std::to_string(Status(d).latitude); };
auto statusUser = [](const Dictionary& d) { return std::string(Status(d).user ? "user" : "none"); };
auto statusText = [](const Dictionary& d) { return Status(d).text; };
auto dmSender = [](const Dictionary& d) { return std::to_string(DirectMessage(d).senderId); };
auto large = [](const Dictionary& d) { return opt(User(d).profileLargeImageUrl); };

// Traced rows: {"id":null} gives statusId -1 while {} gives 0, so null and absent stay apart for
// numbers; "12" and "true" as strings still read as 12 and 1; the anchor <a href="u">App</a>
// splits into the text "App" and the URL "u", while an unclosed anchor gives empty text and an
// empty URL; coordinates need exactly two entries, so [1,2,3] reads as 0,0; each "/50/" in an
// image URL becomes "/180/".
INSTANTIATE_TEST_SUITE_P(
    Table, ModelFields,
    testing::Values(
        FieldCase{R"({})", userText, "nil"}, FieldCase{R"({"screen_name":null})", userText, "\"\""},
        FieldCase{R"({"screen_name":42})", userText, "\"42\""}, FieldCase{R"({"screen_name":[1]})", userText, "\"\""},
        FieldCase{R"({})", userId, "nil/0"}, FieldCase{R"({"id":1864001})", userId, "\"1864001\"/1864001"},
        FieldCase{R"({"id":"abc"})", userId, "\"abc\"/0"},
        FieldCase{R"({"gender":"m"})", userGender, "1"}, FieldCase{R"({"gender":"f"})", userGender, "2"},
        FieldCase{R"({"gender":"n"})", userGender, "0"}, FieldCase{R"({})", userGender, "0"},
        FieldCase{R"({"gender":{"x":1}})", userGender, "0"},
        FieldCase{R"({"followers_count":null})", userCount, "0"}, FieldCase{R"({})", userCount, "0"},
        FieldCase{R"({"followers_count":"12"})", userCount, "12"}, FieldCase{R"({"followers_count":[]})", userCount, "0"},
        FieldCase{R"({"verified":null})", userFlag, "0"}, FieldCase{R"({"verified":"true"})", userFlag, "1"},
        FieldCase{R"({"profile_image_url":"http://a/50/b/50/c"})", large, "\"http://a/180/b/180/c\""},
        FieldCase{R"({"profile_image_url":"http://a/b"})", large, "\"http://a/b\""},
        FieldCase{R"({"id":null})", statusId, "-1"}, FieldCase{R"({})", statusId, "0"},
        FieldCase{R"({"id":"5000000001"})", statusId, "5000000001"},
        FieldCase{R"({"in_reply_to_status_id":null})", replyTo, "-1"},
        FieldCase{R"({})", statusSource, "|nil"}, FieldCase{R"({"source":"web"})", statusSource, "web|nil"},
        FieldCase{R"({"source":"<a href=\"u\">App</a>"})", statusSource, "App|\"u\""},
        FieldCase{R"({"source":"<a href=u>App"})", statusSource, "|\"\""},
        FieldCase{R"({"geo":{"coordinates":[1,2,3]}})", statusGeo, "0.000000,0.000000"},
        FieldCase{R"({"geo":{"coordinates":["1.5",2]}})", statusGeo, "1.500000,2.000000"},
        FieldCase{R"({"geo":[1,2]})", statusGeo, "0.000000,0.000000"},
        FieldCase{R"({"user":"1864001"})", statusUser, "none"}, FieldCase{R"({"user":{}})", statusUser, "user"},
        FieldCase{R"({"text":null})", statusText, ""}, FieldCase{R"({"text":{"a":1}})", statusText, ""},
        FieldCase{R"({})", dmSender, "0"}, FieldCase{R"({"sender_id":null})", dmSender, "-1"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// 12:30:45 at +0800 is 04:30:45 UTC, so the offset is subtracted; text in any other form, and a
// missing field, give 0.
TEST(MicroblogModels, CreationTimesReadBothFormsAndNothingElse) {
    EXPECT_EQ(Status(object(R"({"created_at":"Tue, 02 Nov 2010 12:30:45 +0800"})")).createdAt,
              test::utcTime(2010, 11, 2, 4, 30, 45));
    EXPECT_EQ(Status(object(R"({"created_at":"yesterday"})")).createdAt, 0);
    EXPECT_EQ(Status(object(R"({})")).createdAt, 0);
    // A user without a creation time is taken as made now.
    const auto before = std::time(nullptr);
    EXPECT_GE(User(object(R"({})")).createdAt, before);
}

// Puts the main loop on its virtual clock for each test and back afterwards, so ages move only
// through advance() and every unit step lands on an exact second.
class AgeText : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().useVirtualClock(true); }
    void TearDown() override { RunLoop::main().useVirtualClock(false); }
    // A status made this many seconds before the loop's now.
    static Status aged(long long seconds) {
        Status s;
        // Counted from the loop's now rather than the wall clock, so advancing the virtual clock
        // ages the status; a negative count places it in the future.
        s.createdAt = static_cast<std::int32_t>(static_cast<long long>(microblog::loopNowSeconds()) - seconds);
        return s;
    }
};

// Trace: 59 s shows seconds. One more second makes 60 s, the first minute. Adding 3540 makes 3600,
// one hour. Adding 82800 makes 86400, one day. Adding 518400 makes 604800, one week. Adding
// 1814399 makes 2419199, one second short of four weeks, which still shows three whole weeks. The
// last second reaches 2419200, and the text switches to the short date.
TEST_F(AgeText, StepsThroughTheUnitsAsTheClockMoves) {
    const Status s = aged(59);
    EXPECT_EQ(s.timestamp(), "59秒前");
    RunLoop::main().advance(std::chrono::seconds(1));
    EXPECT_EQ(s.timestamp(), "1分钟前");
    RunLoop::main().advance(std::chrono::seconds(3600 - 60));
    EXPECT_EQ(s.timestamp(), "1小时前");
    RunLoop::main().advance(std::chrono::seconds(86400 - 3600));
    EXPECT_EQ(s.timestamp(), "1天前");
    RunLoop::main().advance(std::chrono::seconds(604800 - 86400));
    EXPECT_EQ(s.timestamp(), "1周前");
    RunLoop::main().advance(std::chrono::seconds(2419199 - 604800));
    EXPECT_EQ(s.timestamp(), "3周前");
    RunLoop::main().advance(std::chrono::seconds(1));
    EXPECT_EQ(s.timestamp(), microblog::shortDateTime(s.createdAt));
    // A creation time 30 s ahead of now shows as zero seconds, not as a negative age.
    EXPECT_EQ(aged(-30).timestamp(), "0秒前");
    // Comments count their age the same way, so 120 s gives two minutes.
    Comment c(Dictionary{});
    c.createdAt = aged(120).createdAt;
    EXPECT_EQ(c.timestamp(), "2分钟前");
}

}  // namespace
}  // namespace pv
