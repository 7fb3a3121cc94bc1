// The REST client against the microblog double: signed calls of every kind,
// paging with cursors, the service's error forms, HTTP 401 and challenges,
// dropped connections and runaway replies.
#include <gtest/gtest.h>

#include "microblog_fixture.h"
#include "ui/services/application.h"

namespace pv::test {
namespace {

// lastTarget returns the path and query of the newest request the double received; call it only
// after a request has been made, since back() on an empty list is undefined.
class WeiboClientTest : public MicroblogTest {
protected:
    std::string lastTarget() const { return server_.requests().back().target; }
};

TEST_F(WeiboClientTest, SignedGetReachesTheServiceWithSourceAndReturnsTheObject) {
    auto engine = signedInEngine();
    // run drives the engine until the client delivers its RestReply; the lambda only issues the
    // call.
    const RestReply reply = run(engine, [](WeiboClient& c) { c.getUser("1864002"); });
    EXPECT_FALSE(reply.hasError) << reply.errorDetail.value_or("");
    ASSERT_TRUE(reply.obj.isDictionary());
    EXPECT_EQ(reply.obj.dictionary()["screen_name"].string(), "张三");
    // The whole target is compared, so the parameter comes first and source is appended last; any
    // change in parameter order fails this line.
    EXPECT_EQ(lastTarget(), "/users/show.json?user_id=1864002&source=4725190386");
    // No refusals means the double accepted the request's signature.
    EXPECT_TRUE(server_.refusals().empty());
    // Once the reply has been delivered, the activity indicator must be off again.
    EXPECT_FALSE(UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
}

TEST_F(WeiboClientTest, FriendsAndFollowersComePageByPageWithCursors) {
    auto engine = signedInEngine();
    std::vector<long long> ids;
    // Paging starts at cursor -1 and ends when the service returns next_cursor 0; the ten-page cap
    // stops a double that never returns 0 from looping forever.
    int cursor = -1;
    for (int pages = 0; pages < 10 && cursor != 0; ++pages) {
        const RestReply reply = run(engine, [cursor](WeiboClient& c) { c.getFriends("1864001", cursor, 3); });
        ASSERT_FALSE(reply.hasError) << reply.errorDetail.value_or("");
        for (const Value& u : reply.obj.dictionary()["users"].array()) ids.push_back(u.dictionary()["id"].toInt64());
        // Narrowed to int because getFriends takes an int cursor.
        cursor = static_cast<int>(reply.obj.dictionary()["next_cursor"].toInt64());
    }
    // At three per page, seven friends arrive over three pages (3, 3, 1); comparing the full list
    // shows nothing was skipped or repeated at page edges.
    EXPECT_EQ(ids, (std::vector<long long>{1864002, 1864003, 1864004, 1864005, 1864006, 1864007, 1864008}));
    EXPECT_NE(server_.requests()[0].target.find("cursor=-1&count=3"), std::string::npos);

    const RestReply followers = run(engine, [](WeiboClient& c) { c.getFollowersIds("1864001", 0, 0); });
    EXPECT_EQ(followers.obj.dictionary()["ids"].array().size(), 4u);
    // With count 0 the count parameter is left out, while cursor 0 is still sent.
    EXPECT_EQ(lastTarget(), "/followers/ids.json?user_id=1864001&cursor=0&source=4725190386");
    EXPECT_TRUE(run(engine, [](WeiboClient& c) { c.getFollowers("1864001", -1, 2); }).obj.isDictionary());
    EXPECT_TRUE(run(engine, [](WeiboClient& c) { c.getFriendsIds("1864001", -1, 0); }).obj.isDictionary());
}

TEST_F(WeiboClientTest, PostsSignTheirBodyAndKeepTheTextIntact) {
    auto engine = signedInEngine();
    // Spaces, &, %, ?, + and = are mixed in with CJK text, so any missed or doubled escaping of
    // the form body changes the text the service echoes back.
    const std::string text = "今天 打了个免费电话 & 100% ok? a+b=c #话题#";
    const RestReply posted = run(engine, [&](WeiboClient& c) { c.post(text); });
    ASSERT_FALSE(posted.hasError) << posted.errorDetail.value_or("") << " " << server_.refusals().size();
    EXPECT_EQ(posted.obj.dictionary()["text"].string(), text);
    const auto sent = server_.requests().back();
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    // The declared length must equal the bytes actually sent.
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(sent.body.size()));
    // In a POST the source is a body field placed after the others.
    EXPECT_NE(sent.body.find("&source=4725190386"), std::string::npos);

    const RestReply followed = run(engine, [](WeiboClient& c) { c.follow("1864009"); });
    EXPECT_EQ(followed.obj.dictionary()["id"].toInt64(), 1864009);
    EXPECT_EQ(server_.requests().back().body, "user_id=1864009&source=4725190386");
    // Following an already followed user is answered with a service error, which the client
    // reports with the generic "Weibo Server Error" message.
    const RestReply again = run(engine, [](WeiboClient& c) { c.follow("1864009"); });
    EXPECT_TRUE(again.hasError);
    EXPECT_EQ(again.errorMessage, "Weibo Server Error");
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.unfollow("1864009"); }).hasError);

    // A cid of 0 leaves the field out entirely; a non-zero cid such as 7001 is sent between the
    // other fields.
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.comment(5000000000, 0, "好"); }).hasError);
    EXPECT_EQ(server_.requests().back().body.find("cid="), std::string::npos);
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.comment(5000000000, 7001, "好"); }).hasError);
    EXPECT_NE(server_.requests().back().body.find("&cid=7001&"), std::string::npos);
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.repost(5000000001, "转"); }).hasError);
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.favorite(5000000002); }).hasError);
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.unfavorite(5000000002); }).hasError);
    // The body holds nothing but the source, so the status id is not sent as a body field.
    EXPECT_EQ(server_.requests().back().body, "source=4725190386");
    EXPECT_FALSE(run(engine, [](WeiboClient& c) { c.sendDirectMessage("你好", 1864003); }).hasError);
    EXPECT_TRUE(server_.refusals().empty());
}

TEST_F(WeiboClientTest, UploadSendsAMultipartBodyWhoseFieldsAreSigned) {
    auto engine = signedInEngine();
    // JPEG-like bytes that include CR LF, so a body builder that treats the image as text or
    // splits on line ends would corrupt it.
    const Data jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, '\r', '\n', 0xFF, 0xD9};
    const RestReply reply = run(engine, [&](WeiboClient& c) { c.upload(jpeg, "照片 & 说明"); });
    ASSERT_FALSE(reply.hasError) << reply.errorDetail.value_or("");
    EXPECT_EQ(reply.obj.dictionary()["text"].string(), "照片 & 说明");
    EXPECT_FALSE(reply.obj.dictionary()["thumbnail_pic"].isNull());
    const auto sent = server_.requests().back();
    EXPECT_EQ(sent.target, "/statuses/upload.json");  // the query was signed and left the URL
    // The boundary is fixed, so the expected body can be written out literally below.
    EXPECT_EQ(sent.header("Content-Type"), "multipart/form-data; boundary=0194784892923");
    // The parts come in the order status, source, picture; the text is placed raw in its part, not
    // percent-encoded.
    const std::string expectedStart =
        "--0194784892923\r\nContent-Disposition: form-data; name=\"status\"\r\n\r\n照片 & 说明\r\n"
        "--0194784892923\r\nContent-Disposition: form-data; name=\"source\"\r\n\r\n4725190386\r\n"
        "--0194784892923\r\nContent-Disposition: form-data; name=\"pic\";filename=\"image.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n";
    EXPECT_EQ(sent.body.substr(0, expectedStart.size()), expectedStart);
    // 21 is the length of CR LF, "--", the 13-character boundary, "--" and CR LF; the closing
    // boundary must follow the image bytes directly.
    EXPECT_EQ(sent.body.substr(sent.body.size() - 21), "\r\n--0194784892923--\r\n");
}

TEST_F(WeiboClientTest, QueriesOfTheTimelinesAndCounts) {
    auto engine = signedInEngine();
    // With every argument 0, no parameter but source is added.
    const RestReply all = run(engine, [](WeiboClient& c) { c.getFollowedTimelineSinceID(0, 0, 0, 0); });
    EXPECT_EQ(lastTarget(), "/statuses/friends_timeline.json?source=4725190386");
    EXPECT_EQ(all.obj.array().size(), 5u);
    const RestReply some = run(engine, [](WeiboClient& c) { c.getMentionsSinceID(5000000002, 2, 1); });
    // Non-zero since_id, page and count are sent in that order.
    EXPECT_EQ(lastTarget(), "/statuses/mentions.json?since_id=5000000002&page=2&count=1&source=4725190386");
    EXPECT_EQ(some.obj.array().size(), 1u);

    std::vector<std::int64_t> ids;
    for (int i = 0; i < 150; ++i) ids.push_back(5000000000 + i);
    // 150 ids go in and the reply holds 100 entries; the ids are joined with commas sent as %2C.
    const RestReply counts = run(engine, [&](WeiboClient& c) { c.getCommentCounts(ids); });
    EXPECT_EQ(counts.obj.array().size(), 100u);
    EXPECT_NE(lastTarget().find("ids=5000000000%2C5000000001%2C"), std::string::npos);
    // A single id is sent with no separator.
    run(engine, [](WeiboClient& c) { c.getCommentCounts({42}); });
    EXPECT_EQ(lastTarget(), "/statuses/counts.json?ids=42&source=4725190386");

    const RestReply pub = run(engine, [](WeiboClient& c) { c.getPublicTimeline(); });
    EXPECT_FALSE(pub.hasError);
    // The public timeline goes out with no Authorization header at all.
    EXPECT_FALSE(server_.requests().back().hasHeader("Authorization"));
    const RestReply dms = run(engine, [](WeiboClient& c) { c.getDirectMessage(0, 1, 100); });
    EXPECT_EQ(dms.obj.array().size(), 3u);
    // Arguments (0, 1, 100) come out as sinceId=0, count=100, page=1: the second argument is the
    // page and the third the count, and they are sent in the body.
    EXPECT_EQ(server_.requests().back().body, "sinceId=0&count=100&page=1&source=4725190386");
    EXPECT_TRUE(run(engine, [](WeiboClient& c) { c.getFriendship("1864003"); }).obj.isDictionary());
    EXPECT_TRUE(run(engine, [](WeiboClient& c) { c.getUserByScreenName("李四"); }).obj.isDictionary());
    EXPECT_TRUE(run(engine, [](WeiboClient& c) { c.getComments(5000000000, 1, 0); }).obj.isArray());
}

// One scripted reply and what the RestReply must show for it; message and detail are compared
// through value_or(""), so "" stands for absent, and objectPassedOn says whether reply.obj is
// non-null.
struct ErrorCase {
    const char* what;
    int status;
    const char* contentType;
    const char* body;
    bool hasError;
    const char* message;
    const char* detail;
    bool objectPassedOn;
};

class WeiboClientErrors : public WeiboClientTest, public testing::WithParamInterface<ErrorCase> {};

// Each case replaces the double's normal answer for /users/show.json.
TEST_P(WeiboClientErrors, EachFormReachesTheTargetAsDocumented) {
    const ErrorCase& c = GetParam();
    ScriptedReply r;
    r.status = c.status;
    r.headers = {{"Content-Type", c.contentType}};
    r.body = c.body;
    server_.answer("/users/show.json", r);
    const RestReply reply = run(signedInEngine(), [](WeiboClient& w) { w.getUser("1864002"); });
    EXPECT_EQ(reply.hasError, c.hasError) << c.what;
    EXPECT_EQ(reply.errorMessage.value_or(""), c.message) << c.what;
    EXPECT_EQ(reply.errorDetail.value_or(""), c.detail) << c.what;
    EXPECT_EQ(!reply.obj.isNull(), c.objectPassedOn) << c.what;
}

// A JSON "error" field yields "Weibo Server Error" whether the status is 400, 403 or even 200,
// with the error value as detail (an object is given as its JSON text) and the object still passed
// on. 401 gives a fixed authentication text and no object, and an HTML 502 gives a generic
// message. 304, non-JSON, broken JSON and non-UTF-8 replies give neither an error nor an object,
// while a top-level array is passed on even with "error" inside.
INSTANTIATE_TEST_SUITE_P(
    Forms, WeiboClientErrors,
    testing::Values(
        ErrorCase{"JSON error with 400", 400, "application/json",
                  R"({"request":"/users/show.json","error_code":"400","error":"40025:Error: repeated weibo text!"})",
                  true, "Weibo Server Error", "40025:Error: repeated weibo text!", true},
        ErrorCase{"JSON error with 403", 403, "application/json", R"({"error":"40302:Error: auth faild!"})", true,
                  "Weibo Server Error", "40302:Error: auth faild!", true},
        ErrorCase{"JSON error with 200", 200, "application/json", R"({"error":{"code":1}})", true,
                  "Weibo Server Error", R"({"code":1})", true},
        ErrorCase{"401", 401, "application/json", R"({"error":"40109:Error: invalid token"})", true,
                  "Authentication Failed", "Wrong username/Email and password combination.", false},
        ErrorCase{"HTML error page", 502, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>", true,
                  "Server responded with an error", "bad gateway", false},
        ErrorCase{"not modified", 304, "application/json", "", false, "", "", false},
        ErrorCase{"200 that is not JSON", 200, "text/html", "<html>oops</html>", false, "", "", false},
        ErrorCase{"broken JSON", 200, "application/json", R"({"id": 1, "screen_name": )", false, "", "", false},
        ErrorCase{"an array is passed on unexamined", 200, "application/json", R"([{"error":"x"}])", false, "", "",
                  true},
        ErrorCase{"reply that is not UTF-8", 200, "application/json", "{\"a\":\"\xff\xfe\"}", false, "", "", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A token the double never issued, written straight into user defaults, still makes the engine
// report itself authorized, so the failure must come from the server's refusal.
TEST_F(WeiboClientTest, AForeignTokenIsRefusedAsAnAuthenticationFailure) {
    auto engine = newEngine();
    UserDefaults::standard().setObject("authData", "oauth_token=forged&oauth_token_secret=guess&user_id=1");
    ASSERT_TRUE(engine->isAuthorized());
    const RestReply reply = run(engine, [](WeiboClient& c) { c.getUser("1864002"); });
    EXPECT_TRUE(reply.hasError);
    EXPECT_EQ(reply.errorMessage, "Authentication Failed");
    ASSERT_EQ(server_.refusals().size(), 1u);
    // The double refused the call itself, naming the token as unknown.
    EXPECT_NE(server_.refusals()[0].find("unknown token"), std::string::npos);
}

TEST_F(WeiboClientTest, AChallengeFailsTheCallAndTheLinePasswordNeverLeaves) {
    // A stored line username and password, plus a 401 carrying a Basic challenge, would tempt a
    // client to answer with those credentials.
    UserDefaults::standard().setObject("username", "8001001");
    UserDefaults::standard().setObject("password", "line-secret");
    ScriptedReply challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"weibo\""}};
    challenge.body = "no";
    server_.answer("/users/show.json", challenge);
    const RestReply reply = run(signedInEngine(), [](WeiboClient& c) { c.getUser("1864002"); });
    EXPECT_TRUE(reply.hasError);
    EXPECT_EQ(reply.errorMessage, "Authentication Failed");
    // The reply keeps the HTTP status of the challenge.
    EXPECT_EQ(reply.statusCode, 401);
    ASSERT_FALSE(server_.requests().empty());
    // However many requests the client made, each must still be OAuth-signed, and the stored
    // password must appear nowhere in target, body or Authorization.
    for (const auto& r : server_.requests()) {
        EXPECT_EQ(r.header("Authorization").rfind("OAuth ", 0), 0u) << r.header("Authorization");
        for (const std::string& text : {r.target, r.body, r.header("Authorization")}) {
            EXPECT_EQ(text.find("line-secret"), std::string::npos);
            EXPECT_EQ(text.find("ODAwMTAwMTpsaW5lLXNlY3JldA"), std::string::npos);
        }
    }
}

TEST_F(WeiboClientTest, DroppedConnectionAndRunawayRepliesFailClearly) {
    auto engine = signedInEngine();
    ScriptedReply drop;
    drop.dropWithoutAnswer = true;
    server_.answer("/users/show.json", drop);
    RestReply reply = run(engine, [](WeiboClient& c) { c.getUser("1864002"); });
    EXPECT_TRUE(reply.hasError);
    // A connection dropped before any answer gives "Connection Failed" with status 0, since no
    // HTTP reply arrived.
    EXPECT_EQ(reply.errorMessage, "Connection Failed");
    EXPECT_EQ(reply.statusCode, 0);

    ScriptedReply huge;
    huge.headers = {{"Content-Type", "application/json"}};
    // Nine MiB of spaces inside brackets is valid JSON, so the failure can only come from the
    // reply's size, reported as too large with no object.
    huge.body = "[" + std::string(9 * 1024 * 1024, ' ') + "]";
    server_.answer("/statuses/friends_timeline.json", huge);
    reply = run(engine, [](WeiboClient& c) { c.getFollowedTimelineSinceID(0, 0, 0, 0); });
    EXPECT_TRUE(reply.hasError);
    EXPECT_EQ(reply.errorMessage, "Connection Failed");
    EXPECT_NE(reply.errorDetail.value_or("").find("too large"), std::string::npos);
    EXPECT_TRUE(reply.obj.isNull());
}

TEST_F(WeiboClientTest, ATargetThatWentAwayHearsNothing) {
    auto engine = signedInEngine();
    int calls = 0;
    auto target = std::make_shared<int>(0);
    // The client holds its target and a callback that counts deliveries; both the client and the
    // target are dropped before the reply can arrive.
    auto client = WeiboClient::create(target, engine, [&](WeiboClient&, const Value&) { ++calls; });
    std::weak_ptr<WeiboClient> weak = client;
    client->getUser("1864002");
    client.reset();
    target.reset();
    // Waits up to 20 seconds for the client object itself to be destroyed, which happens only once
    // nothing keeps it alive for the pending request; only then is it certain the callback had its
    // chance to run.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, std::chrono::seconds(20)));
    EXPECT_EQ(calls, 0);
}

TEST(URLConnectionEscaping, KeepsEscapesAndReservedCharactersAndEscapesTheRest) {
    // Existing escapes such as %2F and reserved characters are kept, while the space and each
    // UTF-8 byte of the CJK character are escaped.
    EXPECT_EQ(URLConnection::escapeURLText("http://h/a b?x=%2F&y=你"), "http://h/a%20b?x=%2F&y=%E4%BD%A0");
    // Every reserved character here is escaped, including + and $, but ~ is kept.
    EXPECT_EQ(WeiboClient::encodeString("a b;/?:@&=$+{}<>,~"), "a%20b%3B%2F%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C~");
    // The query is appended to the base with no separator: "b" plus "x=1&y=2".
    EXPECT_EQ(WeiboClient::queryStringWithBase(std::string("b"), Dictionary{{"x", "1"}, {"y", "2"}}, false),
              "bx=1&y=2");
}

}  // namespace
}  // namespace pv::test
