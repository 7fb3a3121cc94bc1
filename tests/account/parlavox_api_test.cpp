/*
 * Drives ParlavoxApi against an in-process account server double. SetUp stores a session and two
 * account metas in the settings store, and each test makes requests with ParlavoxApi::create. The
 * main run loop is pumped until the callback has run once and the request has released itself. The
 * double records the path, form fields and headers of every POST and can be scripted to answer a
 * path in any way. With it, the tests check the form each operation sends and how each kind of
 * reply or transport failure reaches the callback. They also check how the request's lifetime
 * relates to its delegate's, and that debug logging masks the secrets.
 */
#include "account/parlavox_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "account/account_keys.h"
#include "account/wb_friend.h"
#include "account/wb_missed_call.h"
#include "support/log_capture.h"
#include "peers/account_server/account_server_double.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::AccountServerDouble;
using test::LogCapture;
using test::ScriptedReply;
using Fields = AccountServerDouble::Fields;

// Copies what the callback saw, so the checks can run after the request is gone. calls counts the
// reports, and onMainThread records whether the last one ran on the main thread.
struct Reply {
    int calls = 0;
    bool hasError = false;
    std::int32_t errorCode = 0;
    std::optional<std::string> errorMessage;
    Value obj;
    bool onMainThread = true;
};

class ParlavoxApiTest : public ::testing::Test {
protected:
    // Points the API at the double and stores the double's service id and check token, plus one
    // addr and one sina meta. Requests read their session and account fields from these keys.
    void SetUp() override {
        UserDefaults::resetStandard();
        auto& d = UserDefaults::standard();
        d.setObject(account::kServerSetting, server_.baseAddress());
        d.setObject(account::kId, AccountServerDouble::kServiceId);
        d.setObject(account::kCheckToken, AccountServerDouble::kCheckToken);
        d.setObject(account::kAddrAccount, "addr:13800138000");
        d.setObject(account::kCommunityAccount, "sina:1864001");
    }
    void TearDown() override {
        // Pending main-loop work is run once before the store is reset and the members are
        // destroyed.
        RunLoop::main().poll();
        UserDefaults::resetStandard();
    }

    // Sends one request and runs the main loop until it has reported.
    Reply run(const std::function<void(ParlavoxApi&)>& call, const char* accountKey = account::kAddrAccount,
              std::chrono::seconds limit = std::chrono::seconds(15)) {
        Reply reply;
        // accountKey names the settings key whose type:uid meta gives the request's weibo_type and
        // weibo_uid fields.
        auto api = ParlavoxApi::create(accountKey, [&reply](ParlavoxApi& request, const Value& obj) {
            ++reply.calls;
            reply.hasError = request.hasError();
            reply.errorCode = request.errorCode();
            reply.errorMessage = request.errorMessage();
            reply.obj = obj;
            reply.onMainThread = RunLoop::isMainThread();
        });
        std::weak_ptr<ParlavoxApi> weak = api;
        call(*api);
        api.reset();  // the request keeps itself until it has reported
        // Each wait pumps the main loop for at most limit, 15 seconds by default, so a request
        // that never reports fails the test instead of hanging it.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return reply.calls > 0; }, limit));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, limit)) << "the request did not let itself go";
        // Exactly one report is expected, even when the call tries to send more than one request.
        EXPECT_EQ(reply.calls, 1);
        return reply;
    }

    // Declared before server_, so it is built first and destroyed last.
    test::TempHome home_;
    AccountServerDouble server_;
};

// Every operation, with its fields as the server receives them.
TEST_F(ParlavoxApiTest, EveryOperationPostsItsFieldsInOrder) {
    // S is the session part that session-bearing operations send first: the id, version and check
    // token that SetUp stored. A and SINA are the account fields split from the addr and sina
    // metas.
    const Fields S = {{"kv_id", "10001"}, {"version", "1.3"}, {"check_token", "token-abc"}};
    const Fields A = {{"weibo_type", "addr"}, {"weibo_uid", "13800138000"}};
    const Fields SINA = {{"weibo_type", "sina"}, {"weibo_uid", "1864001"}};
    // Appends b and then c to a, since the field lists are compared with their order.
    auto with = [](Fields a, const Fields& b, const Fields& c = {}) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    // Mixes form-encoding metacharacters, quotes and non-ASCII letters. The double must decode it
    // back unchanged, which tests the request's escaping.
    const std::string hostile = "老李 & co=1+2/3?;'\"";
    struct Case {
        const char* path;
        std::function<void(ParlavoxApi&)> call;
        Fields fields;
        // Defaults to the addr account; the operations that need the sina account set
        // kCommunityAccount.
        const char* accountKey = account::kAddrAccount;
    };
    const Case cases[] = {
        {"/auth/get_code", [](ParlavoxApi& a) { a.getCode("13800138000"); },
         {{"app_key", "840215937761408"},
          {"login_account", "13800138000"},
          {"signature", AccountServerDouble::md5Hex("840215937761408:13800138000:a7e03c9b1d54f86e2b90cd")}}},
        {"/auth/verify_and_bind", [](ParlavoxApi& a) { a.verifyAndBind("13800138000", "1234", true); },
         {{"login_account", "13800138000"}, {"auth_code", "1234"}}},
        {"/relation/get_friend_status",
         [](ParlavoxApi& a) { a.getFriendsStatus("t", "13800138000", Array{"139", "137"}, false); },
         {{"app_key", "840215937761408"},
          {"login_account", "13800138000"},
          {"friend_accounts", R"(["139","137"])"},
          {"signature", AccountServerDouble::md5Hex("840215937761408:13800138000:t:a7e03c9b1d54f86e2b90cd")},
          {"need_lineinfo", "false"}}},
        {"/register/account_bind", [](ParlavoxApi& a) { a.bindAccount("sina", "1864001", "{\"oauth_token\":1}", false); },
         {{"weibo_type", "sina"},
          {"weibo_uid", "1864001"},
          {"auth_param", "{\"oauth_token\":1}"},
          {"kv_id", "10001"},
          {"check_token", "token-abc"},
          {"force_bound", "false"}}},
        {"/register/get_app_version", [](ParlavoxApi& a) { a.getAppVersion("parlavox.ios"); },
         {{"app_uid", "parlavox.ios"}}},
        {"/account/get_bound_accounts", [](ParlavoxApi& a) { a.getBoundAccounts(); }, S},
        {"/account/get_friend_status", [](ParlavoxApi& a) { a.getFriendStatus(Array{"1", "2"}, false); },
         with(S, {{"request_param", R"([{"weibo_type":"sina","weibo_uid":"1864001","weibo_uids":["1","2"]}])"},
                  {"need_lineinfo", "false"}}),
         account::kCommunityAccount},
        {"/account/get_friend_status", [](ParlavoxApi& a) { a.getFriendLineinfo(Array{"1"}); },
         with(S, {{"request_param", R"([{"weibo_type":"addr","weibo_uid":"13800138000","weibo_uids":["1"]}])"},
                  {"need_lineinfo", "true"}})},
        {"/account/send_heartbeat", [](ParlavoxApi& a) { a.sendHeartbeat(); }, with(S, A, {{"beat_interval", "280"}})},
        {"/account/send_client_startupinfo",
         [](ParlavoxApi& a) { a.sendClientStartupinfo("10001@chat/mobile.ios.parlavox.7", R"({"app":"1.0"})"); },
         with(S, A, {{"jid", "10001@chat/mobile.ios.parlavox.7"}, {"plugin_version", R"({"app":"1.0"})"}})},
        {"/account/batch_send_invitation",
         [](ParlavoxApi& a) { a.batchSendInvitation(R"([{"weibo_type":"addr","weibo_uids":["k"]}])"); },
         with(S, A, {{"friends_data", R"([{"weibo_type":"addr","weibo_uids":["k"]}])"}})},
        {"/setting/account_unbind", [](ParlavoxApi& a) { a.accountUnbind(true); },
         with(S, SINA, {{"force_unbound", "true"}}), account::kCommunityAccount},
        {"/setting/notification_setting", [](ParlavoxApi& a) { a.notificationSetting(false); },
         with(S, {{"notification_flag", "false"}})},
        {"/callrecord/hangup_data_log", [](ParlavoxApi& a) { a.hangupDataLog("addr:1", "100", "2", "9", "8", "u"); },
         with(S, {{"AppData", "addr:1"},
                  {"ReceivedPackets", "100"},
                  {"LostPackets", "2"},
                  {"LocalMaxEnergy", "9"},
                  {"RemoteMaxEnergy", "8"},
                  {"selfWeiboUid", "u"}})},
        {"/callrecord/missed_call_list", [](ParlavoxApi& a) { a.missedCallList(); }, S},
        {"/callrecord/remove_missed_call", [](ParlavoxApi& a) { a.removedMissedCall(Array{"c-1", 77}); },
         with(S, {{"call_ids", R"(["c-1",77])"}})},
        {"/friend/search_user", [](ParlavoxApi& a) { a.searchUser("王", "0", 20); },
         with(S, {{"weibo_type", "sina"}, {"screen_name", "王"}, {"position", "0"}, {"count", "20"}}),
         account::kCommunityAccount},
        {"/friend/save_friends", [](ParlavoxApi& a) { a.saveFriends("[]", true); },
         with(S, A, {{"friends_data", "[]"}, {"return_save_friends", "true"}})},
        {"/friend/remove_friend", [](ParlavoxApi& a) { a.removeFriend("sina", "9"); },
         with(S, A, {{"friend_weibo_type", "sina"}, {"friend_weibo_uid", "9"}})},
        {"/friend/update_friends",
         [](ParlavoxApi& a) { a.updateFriends(R"([{"action":"removed","weibo_type":"addr","weibo_uid":"k"}])"); },
         with(S, A, {{"update_friends", R"([{"action":"removed","weibo_type":"addr","weibo_uid":"k"}])"}})},
        {"/friend/get_friends", [](ParlavoxApi& a) { a.getFriends("0", "0", 200); },
         with(S, SINA, {{"old_version", "0"}, {"position", "0"}, {"count", "200"}}), account::kCommunityAccount},
        {"/friend/update_remark", [&](ParlavoxApi& a) { a.updateRemark("sina", "9", hostile); },
         with(S, A, {{"friend_weibo_type", "sina"}, {"friend_weibo_uid", "9"}, {"remark_name", hostile}})},
        {"/friend/make_friend", [](ParlavoxApi& a) { a.makeFriend("sina", "9", "hi"); },
         with(S, A, {{"other_weibo_type", "sina"}, {"other_weibo_uid", "9"}, {"reason", "hi"}})},
        {"/friend/get_unread_friend_auth_msg", [](ParlavoxApi& a) { a.getUnreadFriendAuthMsg(10); },
         with(S, A, {{"count", "10"}})},
        {"/friend/reset_unread_friend_auth_msg", [](ParlavoxApi& a) { a.resetUnreadFriendAuthMsg("5"); },
         with(S, A, {{"friend_auth_msg_id", "5"}})},
        {"/friend/reply_to_friend_auth_msg", [](ParlavoxApi& a) { a.replyToFriendAuthMsg("5", "accept", "ok"); },
         with(S, A, {{"friend_auth_msg_id", "5"}, {"reply_action", "accept"}, {"reply_memo", "ok"}})},
    };
    for (const auto& c : cases) {
        // Each case is a fresh request against the same double, whose last path and fields must
        // match the case exactly, order included.
        const Reply reply = run(c.call, c.accountKey);
        EXPECT_EQ(server_.lastPath(), c.path);
        EXPECT_EQ(server_.lastFields(), c.fields) << c.path;
        EXPECT_FALSE(reply.hasError) << c.path << ": " << reply.errorMessage.value_or("");
        EXPECT_TRUE(reply.onMainThread);
    }
    // Method and content type are checked on the last request only.
    const auto last = server_.requests().back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(ParlavoxApiTest, RepliesReachTheCallerAsTextJsonOrModels) {
    const Reply code = run([](ParlavoxApi& a) { a.getCode("13800138000"); });
    // A text/plain answer reaches the callback as a string Value, which the get-code parser
    // accepts.
    EXPECT_EQ(code.obj, Value("OK"));
    EXPECT_TRUE(ParlavoxApi::parseGetCodeDidReceive(code.obj));

    // With a device token stored, verifyAndBind appends it as the last form field.
    UserDefaults::standard().setObject(account::kDeviceToken, "dev-token");
    const Reply bound = run([](ParlavoxApi& a) { a.verifyAndBind("13800138000", "1234", false); });
    EXPECT_EQ(server_.lastFields().back(), (std::pair<std::string, std::string>{"device_token", "dev-token"}));
    // Parsing the reply stores the account, so username then reads the fixture's line number.
    const auto user = ParlavoxApi::parseVerifyAndBindDidReceive(bound.obj);
    ASSERT_TRUE(user);
    EXPECT_EQ(UserDefaults::standard().stringForKey("username"), "8001001");

    const Reply missed = run([](ParlavoxApi& a) { a.missedCallList(); });
    // The missed-call list arrives as an array of call objects. The second call has a numeric id
    // and a screen name read as empty.
    ASSERT_TRUE(missed.obj.isArray());
    ASSERT_EQ(missed.obj.array().size(), 2u);
    const auto second = WBMissedCall::missedCallWithJsonDictionary(missed.obj[1].dictionary());
    EXPECT_EQ(second.callId, Value(77));
    EXPECT_EQ(second.callerScreenName, Value(""));

    const Reply page = run([](ParlavoxApi& a) { a.getFriends("0", "0", 200); }, account::kCommunityAccount);
    ASSERT_TRUE(page.obj.isDictionary());
    const auto friends = WBFriendResult::friendResultWithJsonDictionary(page.obj.dictionary());
    EXPECT_EQ(friends.friendVersion, 7);
    ASSERT_TRUE(friends.friends);
    EXPECT_EQ((*friends.friends)[0].personInfo->remarkName, Value("老李"));
    // The second friend's kv_id reads -1, the value the reader gives a null id.
    EXPECT_EQ((*friends.friends)[1].kvId, -1);

    const Reply lines = run([](ParlavoxApi& a) { a.getFriendsStatus("t", "13800138000", Array{"139"}, true); });
    // The parser maps each number to its line info. The second number reads -1, the value for a
    // line without a line number.
    const auto map = ParlavoxApi::parseGetFriendsStatusDidReceive(lines.obj);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("13900001111").isOnlineInt(), 1);
    EXPECT_EQ(map.at("13900002222").isOnlineInt(), -1);
}

// A scripted answer with the given status and body and a single Content-Type header, which
// defaults to JSON in UTF-8.
ScriptedReply body(std::string text, int status = 200, const char* type = "application/json; charset=utf-8") {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(text);
    r.headers = {{"Content-Type", type}};
    return r;
}

// Each case answers get_code with one reply and looks at what the caller is told.
TEST_F(ParlavoxApiTest, HowEachKindOfReplyIsReported) {
    struct Case {
        const char* what;
        ScriptedReply reply;
        bool hasError;
        std::int32_t code;
        std::optional<std::string> message;
        Value obj;
    };
    const Case cases[] = {
        {"plain text", body("OK", 200, "text/plain"), false, 0, std::nullopt, Value("OK")},
        {"server error object", body(R"({"error_code":40105,"error_message":"号码无效"})"), true, 40105, "号码无效",
         Value()},
        {"error without code", body(R"({"error_message":"oops"})"), true, 0, "oops", Value()},
        {"array", body(R"([1,2])"), false, 0, std::nullopt, Value(Array{1, 2})},
        {"white space before JSON", body(" {\"a\":1}"), false, 0, std::nullopt, Value(" {\"a\":1}")},
        {"empty body", body(""), false, 0, std::nullopt, Value("")},
        {"broken JSON", body(R"({"error_code":1,)"), true, -1, "data format error.", Value()},
        {"HTTP 500 with text", body("Internal Server Error", 500, "text/plain"), true, 500,
         "HTTP/1.1 500 Internal Server Error", Value()},
        {"HTTP 500 with the server's error", body(R"({"error_code":50001,"error_message":"busy"})", 500), true, 50001,
         "busy", Value()},
        {"HTTP 404 with JSON", body(R"({"a":1})", 404), true, 404, "HTTP/1.1 404 Not Found", Value()},
        {"bytes that are not UTF-8", body("\xff\xfe\xfd", 200, "text/plain; charset=utf-8"), true, -1,
         "The account server's reply is not readable text.", Value()},
        {"JSON with bad UTF-8 inside", body("{\"error_message\":\"\xc3\x28\"}"), true, -1,
         "The account server's reply is not readable text.", Value()},
    };
    for (const auto& c : cases) {
        // Per the table, an object with error_code or error_message is reported as an error
        // carrying them, with code 0 when the code is absent, and no object. Any other 2xx body is
        // delivered: parsed when it starts with { or [, as raw text otherwise, even when empty or
        // led by white space. Broken JSON gives -1 with a fixed message. Any other status gives
        // that status and its status line unless the body is the server's error object. Bytes that
        // are not UTF-8 give -1.
        server_.answer("/auth/get_code", c.reply);
        LogCapture log;
        const Reply r = run([](ParlavoxApi& a) { a.getCode("1"); });
        EXPECT_EQ(r.hasError, c.hasError) << c.what;
        EXPECT_EQ(r.errorCode, c.code) << c.what;
        EXPECT_EQ(r.errorMessage, c.message) << c.what;
        EXPECT_EQ(r.obj, c.obj) << c.what;
        // Every error with a negative code must have left a line in the log capture.
        EXPECT_TRUE(!c.hasError || c.code >= 0 || !log.empty()) << c.what << ": no log line";
    }
}

TEST_F(ParlavoxApiTest, WrongShapesReachTheCallerWhoRefusesThem) {
    // The API does not check the shape of a reply. A dictionary where the caller wants an array
    // arrives without error, and refusing it is left to the caller.
    server_.answer("/callrecord/missed_call_list", body(R"({"calls":[]})"));
    const Reply r = run([](ParlavoxApi& a) { a.missedCallList(); });
    EXPECT_FALSE(r.hasError);
    EXPECT_TRUE(r.obj.isDictionary());  // not the array the caller expects

    server_.answer("/auth/verify_and_bind", body(R"([{"kv_id":1}])"));
    const Reply bound = run([](ParlavoxApi& a) { a.verifyAndBind("1", "2", false); });
    // The verify parser refuses an array, so nothing is stored.
    EXPECT_FALSE(ParlavoxApi::parseVerifyAndBindDidReceive(bound.obj));
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_user"), std::nullopt);
    EXPECT_TRUE(ParlavoxApi::parseGetFriendsStatusDidReceive(Value("x")).empty());
    // The get-code parser refuses empty text and accepts any other text, not only OK.
    EXPECT_FALSE(ParlavoxApi::parseGetCodeDidReceive(Value("")));
    EXPECT_TRUE(ParlavoxApi::parseGetCodeDidReceive(Value("sent, ok")));
}

TEST_F(ParlavoxApiTest, TransportFailuresCarryTheClientsError) {
    const double previous = PVHTTPRequest::defaultTimeOutSeconds();
    // The default time-out is lowered to half a second for this one request and restored right
    // after it, so later requests get the previous value.
    PVHTTPRequest::setDefaultTimeOutSeconds(0.5);
    ScriptedReply slow = body(R"({"a":1})");
    slow.delay = std::chrono::seconds(60);  // never before the time-out, however slow the machine
    server_.answer("/callrecord/missed_call_list", slow);
    LogCapture log;
    const Reply timedOut = run([](ParlavoxApi& a) { a.missedCallList(); });
    PVHTTPRequest::setDefaultTimeOutSeconds(previous);
    EXPECT_TRUE(timedOut.hasError);
    // A time-out is reported with the client's own error type and a non-empty message, no object,
    // and a PVHTTPRequest error line in the log.
    EXPECT_EQ(timedOut.errorCode, RequestTimedOutErrorType);
    EXPECT_TRUE(timedOut.errorMessage && !timedOut.errorMessage->empty());
    EXPECT_TRUE(timedOut.obj.isNull());
    EXPECT_TRUE(log.contains("PVHTTPRequest error: code = 2"));

    ScriptedReply dropped;
    // A connection the double closes without answering is reported as a connection failure.
    dropped.dropWithoutAnswer = true;
    server_.answer("/callrecord/missed_call_list", dropped);
    const Reply failed = run([](ParlavoxApi& a) { a.missedCallList(); });
    EXPECT_TRUE(failed.hasError);
    EXPECT_EQ(failed.errorCode, ConnectionFailureErrorType);
}

TEST_F(ParlavoxApiTest, WithoutASessionTheSessionFieldsGoOutEmpty) {
    UserDefaults::standard().removeObjectForKey(account::kId);
    UserDefaults::standard().removeObjectForKey(account::kCheckToken);
    const Reply r = run([](ParlavoxApi& a) { a.getBoundAccounts(); });
    // With the id and token removed, their fields go out with empty names as well as empty values.
    EXPECT_EQ(server_.requests().back().body, "=&version=1.3&=");
    EXPECT_TRUE(r.hasError);
    EXPECT_EQ(r.errorCode, 40000);  // the server refuses the form
}

TEST_F(ParlavoxApiTest, TheAccountMetaIsSplitAtItsColons) {
    struct Case {
        const char* meta;
        const char* type;
        const char* uid;
    };
    // The meta is split at colons into type and uid. With no colon both are empty, anything past a
    // second colon is dropped, and a lone colon gives two empty parts.
    const Case cases[] = {{"sina:1864001", "sina", "1864001"},
                          {"no colon", "", ""},
                          {"sina:1:extra", "sina", "1"},
                          {":", "", ""}};
    for (const auto& c : cases) {
        UserDefaults::standard().setObject("test_account", c.meta);
        auto api = ParlavoxApi::create("test_account", nullptr);
        EXPECT_EQ(api->weiboType(), c.type) << c.meta;
        EXPECT_EQ(api->weiboUid(), c.uid) << c.meta;
    }
    // A key with no stored meta leaves the account fields empty, while the service id still comes
    // from the stored kv_id.
    auto none = ParlavoxApi::create("missing_key", nullptr);
    EXPECT_EQ(none->weiboType(), "");
    EXPECT_EQ(none->kvId(), "10001");
}

TEST_F(ParlavoxApiTest, ADelegateThatHasGoneIsNotCalled) {
    int calls = 0;
    auto delegate = std::make_shared<int>(0);
    // Once the delegate's last outside owner lets go, the action is skipped. The request is still
    // sent and the ParlavoxApi still releases itself.
    auto api = ParlavoxApi::create(account::kAddrAccount, delegate, [&](ParlavoxApi&, const Value&) { ++calls; });
    std::weak_ptr<ParlavoxApi> weak = api;
    api->missedCallList();
    api.reset();
    delegate.reset();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, std::chrono::seconds(15)));
    EXPECT_EQ(calls, 0);
    // Exactly one request reached the double.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ParlavoxApiTest, ADelegateLetGoDuringItsActionLivesUntilTheActionReturns) {
    // A screen whose reply handler replaces the window's root drops the last
    // owner of itself mid-handler.
    struct Screen {
        bool* gone = nullptr;
        ~Screen() { *gone = true; }
    };
    bool gone = false;
    bool goneInsideAction = true;
    auto owner = std::make_shared<Screen>();
    owner->gone = &gone;
    // The action drops the only outside owner while it runs. The request must keep the delegate
    // alive until the action returns, so the destructor has not yet run when gone is read.
    auto api = ParlavoxApi::create(account::kAddrAccount, owner, [&](ParlavoxApi&, const Value&) {
        owner.reset();
        goneInsideAction = gone;
    });
    api->missedCallList();
    api.reset();
    // owner is emptied only inside the action, so this waits for the report.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner; }, std::chrono::seconds(15)));
    EXPECT_FALSE(goneInsideAction);
    EXPECT_TRUE(gone);
}

TEST_F(ParlavoxApiTest, ARequestIsSentOnceAndABadAddressIsReported) {
    // A second send on the same ParlavoxApi sends nothing, and the one report is the first
    // request's.
    const Reply twice = run([](ParlavoxApi& a) {
        a.missedCallList();
        a.getBoundAccounts();
    });
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_FALSE(twice.hasError);

    UserDefaults::standard().setObject(account::kServerSetting, "not a url");
    // An address that cannot form a URL fails before sending with UnableToCreateRequestErrorType,
    // and the failure is still reported through the callback.
    const Reply bad = run([](ParlavoxApi& a) { a.missedCallList(); });
    EXPECT_TRUE(bad.hasError);
    EXPECT_EQ(bad.errorCode, UnableToCreateRequestErrorType);
}

TEST_F(ParlavoxApiTest, TheDebugLogMasksTheSecrets) {
    LogCapture log;
    auto api = ParlavoxApi::create(account::kAddrAccount, nullptr);
    // With debug on, the URL, the form and the reply go to the log. The check token and line
    // password are masked as ***, while the service id and line number stay readable.
    api->setIsDebug(true);
    api->getBoundAccounts();
    std::weak_ptr<ParlavoxApi> weak = api;
    api.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(log.contains("requestUrl"));
    EXPECT_TRUE(log.contains("kv_id=10001&version=1.3&check_token=***"));
    EXPECT_TRUE(log.contains("\"line_password\":\"***\""));
    EXPECT_TRUE(log.contains("\"line_number\":\"8001001\""));
    // No log line may hold the check token, the line password or the oauth token in clear.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("token-abc"), std::string::npos) << line;
        EXPECT_EQ(line.find("line-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("ot-1"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pv
