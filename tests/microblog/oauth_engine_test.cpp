// The sign-in engine against the double: token replies read, kept and read
// back; replies that are no token; refused signatures, stale timestamps and
// replayed nonces.
#include <gtest/gtest.h>

#include "microblog/auth_data_fetcher.h"
#include "microblog_fixture.h"

namespace pv::test {
namespace {

// Adds scripted token replies, and an engine that already holds a request token, to the shared
// fixture; SetUp gives each test a fresh settings store.
class OAuthEngineTest : public MicroblogTest {
protected:
    // Builds a plain-text reply that the double sends in place of its own, with status 200 unless
    // one is given, to test how the engine reads token bodies.
    static ScriptedReply form(std::string body, int status = 200) {
        ScriptedReply r;
        r.status = status;
        r.headers = {{"Content-Type", "text/plain"}};
        r.body = std::move(body);
        return r;
    }
    // An engine whose request token came from the double, PIN set.
    std::shared_ptr<OAuthEngine> withRequestToken() {
        // Only the access-token step is scripted in these tests, so the request token is a real
        // one from the double and passes its signature checks.
        auto engine = newEngine();
        engine->requestRequestToken();
        EXPECT_TRUE(engine->requestToken() && engine->requestToken()->hasKeyAndSecret());
        engine->setPin(std::string("123456"));
        return engine;
    }
};

// OAuthSetup is false until a request token exists; the authorize URL is then the base address
// plus /oauth/authorize carrying the token's key, loaded as a page with no Authorization header.
TEST_F(OAuthEngineTest, RequestTokenIsFetchedSignedAndOpensTheAuthorizePage) {
    auto engine = newEngine();
    EXPECT_FALSE(engine->OAuthSetup());
    engine->requestRequestToken();
    EXPECT_TRUE(engine->OAuthSetup());
    ASSERT_TRUE(engine->requestToken());
    EXPECT_TRUE(server_.refusals().empty());
    const auto authorize = engine->authorizeURLRequest();
    ASSERT_TRUE(authorize);
    EXPECT_EQ(authorize->URL().absoluteString(),
              server_.baseAddress() + "/oauth/authorize?oauth_token=" + *engine->requestToken()->key());
    EXPECT_FALSE(authorize->allHTTPHeaderFields().contains("Authorization"));
    // The token fetch is a POST whose signed header names no oauth_token, since no token is held
    // yet; no refusal is recorded, so the signature checked out.
    const auto sent = server_.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Authorization").find("oauth_token="), std::string::npos);
}

// One access-token reply: its HTTP status and body, whether the delegate keeps it, whether the
// engine ends with a key and secret, and the username it reports, with "-" for none.
struct ReplyCase {
    const char* what;
    int status;
    const char* body;
    bool stored;
    bool authorized;
    const char* username;
};

class AccessTokenReplies : public OAuthEngineTest, public testing::WithParamInterface<ReplyCase> {};

// A reply is kept only when it is a 200 with key, secret and a user; a key and secret without a
// user still replace the engine's token but reach no store.
TEST_P(AccessTokenReplies, OnlyACompleteTokenIsKept) {
    const ReplyCase& c = GetParam();
    auto engine = withRequestToken();
    server_.answer("/oauth/access_token", form(c.body, c.status));
    engine->requestAccessToken();
    EXPECT_EQ(delegate_.stores == 1, c.stored) << c.what;
    EXPECT_EQ(engine->accessToken() && engine->accessToken()->hasKeyAndSecret(), c.authorized) << c.what;
    EXPECT_EQ(engine->username().value_or("-"), c.username) << c.what;
    if (c.stored) {
        const std::string kept = *UserDefaults::standard().stringForKey("authData");
        // The kept text carries the PIN as oauth_verifier; when the reply already has one, find
        // and rfind agreeing shows it was not added twice.
        EXPECT_EQ(kept.find("oauth_verifier"), kept.rfind("oauth_verifier")) << "one verifier only";
        // Relaunch: the kept text gives the same token.
        UserDefaults::resetStandard();
        auto again = newEngine();
        EXPECT_TRUE(again->isAuthorized());
        EXPECT_EQ(again->accessToken()->key(), engine->accessToken()->key());
        EXPECT_EQ(again->accessToken()->pin(), "123456");
    }
}

// Usernames: user_id=1864001 gives "1864001", while screen_name=tester placed before user_id=1
// gives "tester", since the first of the two in the body wins. A 500 carrying a token body, a body
// that is not UTF-8, HTML, JSON and an empty body all leave the engine without a token.
INSTANTIATE_TEST_SUITE_P(
    Bodies, AccessTokenReplies,
    testing::Values(
        ReplyCase{"complete", 200, "oauth_token=a%2Fb&oauth_token_secret=s&user_id=1864001", true, true, "1864001"},
        ReplyCase{"screen name first", 200, "oauth_token=a&oauth_token_secret=s&screen_name=tester&user_id=1", true,
                  true, "tester"},
        ReplyCase{"carries its verifier", 200, "oauth_token=a&oauth_token_secret=s&user_id=1&oauth_verifier=123456",
                  true, true, "1"},
        ReplyCase{"no user: replaced, not kept", 200, "oauth_token=a&oauth_token_secret=s", false, true, "-"},
        ReplyCase{"no secret", 200, "oauth_token=a&user_id=1", false, false, "-"},
        ReplyCase{"not form-encoded", 200, "<html><body>Server busy</body></html>", false, false, "-"},
        ReplyCase{"JSON error", 200, R"({"error":"40113:token expired"})", false, false, "-"},
        ReplyCase{"HTTP error with a token body", 500, "oauth_token=a&oauth_token_secret=s&user_id=1", false, false,
                  "-"},
        ReplyCase{"not UTF-8", 200, "oauth_token=\xff&oauth_token_secret=s&user_id=1", false, false, "-"},
        ReplyCase{"empty", 200, "", false, false, "-"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// An otherwise complete reply padded with a 200000-byte field must fail in the reply error domain,
// and be neither stored nor set.
TEST_F(OAuthEngineTest, ARunawayTokenReplyFailsWithoutTouchingTheTokens) {
    auto engine = withRequestToken();
    server_.answer("/oauth/access_token", form("oauth_token=a&oauth_token_secret=s&user_id=1&x=" + std::string(200000, 'x')));
    engine->requestAccessToken();
    EXPECT_EQ(delegate_.stores, 0);
    ASSERT_EQ(delegate_.failures.size(), 1u);
    EXPECT_EQ(delegate_.failures[0]->domain, MicroblogReplyErrorDomain);
}

// Three request-token replies with no usable key: a secret alone, a 503 page, and an empty
// oauth_token. Each must leave authorizeURLRequest empty, and each uses a fresh engine so that one
// failure cannot carry over to the next.
TEST_F(OAuthEngineTest, RequestTokenRepliesWithoutAKeyGiveNoAuthorizePage) {
    auto engine = newEngine();
    server_.answer("/oauth/request_token", form("oauth_token_secret=s"));
    engine->requestRequestToken();
    EXPECT_FALSE(engine->authorizeURLRequest());
    server_.answer("/oauth/request_token", form("<html>busy</html>", 503));
    auto other = newEngine();
    other->requestRequestToken();
    EXPECT_FALSE(other->requestToken());
    EXPECT_FALSE(other->authorizeURLRequest());
    server_.answer("/oauth/request_token", form("oauth_token=&oauth_token_secret=s"));
    auto empty = newEngine();
    empty->requestRequestToken();
    EXPECT_FALSE(empty->authorizeURLRequest());
}

// With no server setting the engine falls back to the HTTPS default; the rest of the test points
// back at the plain-HTTP double with the allowance removed.
TEST_F(OAuthEngineTest, TheServiceIsReachedOverHTTPSAndSignedRequestsNeverGoInClear) {
    UserDefaults::standard().removeObjectForKey(kMicroblogServerSetting);
    EXPECT_EQ(microblogServer(), "https://api.t.sina.com.cn");
    EXPECT_EQ(newEngine()->accessTokenURL().absoluteString(), "https://api.t.sina.com.cn/oauth/access_token");

    // The double is plain HTTP: with the setting off nothing signed reaches it.
    UserDefaults::standard().setObject(kMicroblogServerSetting, server_.baseAddress());
    UserDefaults::standard().removeObjectForKey(kMicroblogAllowPlainHTTPSetting);
    auto engine = newEngine();
    engine->requestRequestToken();
    EXPECT_FALSE(engine->requestToken());
    // The refusal reaches the delegate as a single failure whose code is kPlainHTTPRefusedError
    // and whose description mentions unencrypted traffic.
    ASSERT_EQ(delegate_.failures.size(), 1u);
    ASSERT_TRUE(delegate_.failures[0]);
    EXPECT_EQ(delegate_.failures[0]->code, kPlainHTTPRefusedError);
    EXPECT_NE(delegate_.failures[0]->localizedDescription().find("unencrypted"), std::string::npos);

    delegate_.storeCachedOAuthData(server_.issueAccessToken(), MicroblogServerDouble::kUserId);
    auto signedIn = newEngine();
    ASSERT_TRUE(signedIn->isAuthorized());
    // A signed REST call fails on the client as "Connection Failed", with a detail naming the
    // setting to change, and the double sees no request.
    const RestReply reply = run(signedIn, [](WeiboClient& c) { c.getUser("1864002"); });
    EXPECT_TRUE(reply.hasError);
    EXPECT_EQ(reply.errorMessage, "Connection Failed");
    EXPECT_NE(reply.errorDetail.value_or("").find(kMicroblogAllowPlainHTTPSetting), std::string::npos);
    EXPECT_TRUE(server_.requests().empty());

    // The public timeline carries no token and goes as before.
    EXPECT_FALSE(run(signedIn, [](WeiboClient& c) { c.getPublicTimeline(); }).hasError);
    // Exactly one request, the unsigned timeline, reaches the double.
    EXPECT_EQ(server_.requests().size(), 1u);
}

// Nothing is expected to answer at this address, so the fetch fails; the delegate gets one
// non-empty error and the engine holds no request token.
TEST_F(OAuthEngineTest, UnreachableServiceReachesTheDelegateAndChangesNothing) {
    UserDefaults::standard().setObject(kMicroblogServerSetting, "http://127.0.0.1:1");
    auto engine = newEngine();
    engine->requestRequestToken();
    EXPECT_FALSE(engine->requestToken());
    ASSERT_EQ(delegate_.failures.size(), 1u);
    EXPECT_TRUE(delegate_.failures[0]);
}

// Setting the double's clock an hour off puts the engine's timestamp outside its window, so the
// first fetch is refused as stale; the offset is cleared before the next checks.
TEST_F(OAuthEngineTest, StaleTimestampsReplayedNoncesAndWrongSecretsAreRefused) {
    server_.setClockOffset(std::chrono::hours(1));
    auto engine = newEngine();
    engine->requestRequestToken();
    EXPECT_FALSE(engine->requestToken());
    ASSERT_EQ(server_.refusals().size(), 1u);
    EXPECT_NE(server_.refusals()[0].find("stale timestamp"), std::string::npos);
    server_.setClockOffset(std::chrono::seconds(0));

    const Url url = *Url::parse(server_.baseAddress() + "/oauth/request_token");
    // Built and signed once with the plaintext provider; sending this same object twice repeats
    // its nonce, so the double answers 200 and then 401.
    AuthMutableURLRequest request(url, AuthConsumer{MicroblogServerDouble::kConsumerKey,
                                                    MicroblogServerDouble::kConsumerSecret},
                                  std::nullopt, std::nullopt, std::make_shared<AuthPlaintextSignatureProvider>());
    request.setHTTPMethod("POST");
    std::vector<int> statuses;
    auto finished = [&](const AuthServiceTicket& t, const Data&) { statuses.push_back(t.response->statusCode); };
    AuthDataFetcher().fetchDataWithRequest(request, finished, nullptr);
    AuthDataFetcher().fetchDataWithRequest(request, finished, nullptr);
    EXPECT_EQ(statuses, (std::vector<int>{200, 401}));
    EXPECT_NE(server_.refusals().back().find("nonce used before"), std::string::npos);

    // With no provider given, the double checks an HMAC-SHA1 signature, which a wrong consumer
    // secret fails.
    AuthMutableURLRequest forged(url, AuthConsumer{MicroblogServerDouble::kConsumerKey, "not-the-secret"},
                                 std::nullopt, std::nullopt, nullptr);
    forged.setHTTPMethod("POST");
    AuthDataFetcher().fetchDataWithRequest(forged, finished, nullptr);
    EXPECT_EQ(statuses.back(), 401);
    EXPECT_NE(server_.refusals().back().find("HMAC-SHA1 signature does not match"), std::string::npos);
}

// The asynchronous fetcher returns before its callback runs; the token arrives only while the main
// loop is run.
TEST_F(OAuthEngineTest, AsynchronousFetcherReportsOnTheLoop) {
    AuthMutableURLRequest request(*Url::parse(server_.baseAddress() + "/oauth/request_token"),
                                  AuthConsumer{MicroblogServerDouble::kConsumerKey,
                                               MicroblogServerDouble::kConsumerSecret},
                                  std::nullopt, std::nullopt, nullptr);
    request.setHTTPMethod("POST");
    std::optional<AuthToken> token;
    auto fetcher = AuthAsynchronousDataFetcher::asynchronousFetcherWithRequest(
        request,
        [&](const AuthServiceTicket& t, const Data& d) {
            // Only the body of a succeeded ticket is parsed into a token.
            if (t.didSucceed) token = AuthToken::initWithHTTPResponseBody(std::string(d.begin(), d.end()));
        },
        nullptr);
    fetcher->start();
    EXPECT_FALSE(token);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return token.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(token->hasKeyAndSecret());
}

// The engine reads the kept "authData" text whenever it is asked, so changing the store alone
// changes isAuthorized on the same engine; an empty text counts as no sign-in.
TEST_F(OAuthEngineTest, KeptTextsAndTheEnginesState) {
    auto engine = newEngine();
    EXPECT_FALSE(engine->isAuthorized());
    EXPECT_TRUE(engine->accessToken() && !engine->accessToken()->key() && !engine->accessToken()->secret());
    UserDefaults::standard().setObject("authData", "");
    EXPECT_FALSE(engine->isAuthorized());
    UserDefaults::standard().setObject("authData", "oauth_token=k&oauth_token_secret=s&user_id=42");
    EXPECT_TRUE(engine->isAuthorized());
    EXPECT_EQ(engine->username(), "42");
    // signOut does not touch the kept text, which is read again, so the engine still reports
    // authorized; only clearAccessToken empties that text to "" and ends both setup and sign-in.
    engine->signOut();
    EXPECT_TRUE(engine->isAuthorized());
    engine->clearAccessToken();
    EXPECT_EQ(UserDefaults::standard().stringForKey("authData"), "");
    EXPECT_FALSE(engine->OAuthSetup());
    EXPECT_FALSE(engine->isAuthorized());

    // An engine given no consumer key or secret throws std::logic_error when asked for its
    // consumer.
    OAuthEngine blank(&delegate_);
    EXPECT_THROW(blank.consumer(), std::logic_error);
    // The first of user_id or screen_name wins and comes back undecoded ("%41"); the "a=b=c" pair
    // is passed over, and no body gives no name.
    EXPECT_EQ(OAuthEngine::extractUsernameFromHTTPBody(std::string("a=b=c&user_id=%41&screen_name=x")), "%41");
    EXPECT_FALSE(OAuthEngine::extractUsernameFromHTTPBody(std::nullopt));
}

// Key and secret are percent-decoded, and a later duplicate key replaces an earlier one ("later");
// the verifier stays encoded, and a part with no '=' is skipped.
TEST(AuthTokenReading, KeyAndSecretDecodedVerifierAsItStands) {
    const AuthToken t = AuthToken::initWithHTTPResponseBody(
        "oauth_token=a%2Fb&oauth_token_secret=c%20d&oauth_verifier=1%2F2&oauth_token=later&junk");
    EXPECT_EQ(t.key(), "later");
    EXPECT_EQ(t.secret(), "c d");
    EXPECT_EQ(t.pin(), "1%2F2");
    const AuthToken partial = AuthToken::initWithHTTPResponseBody("oauth_token=x&user_id=1");
    EXPECT_FALSE(partial.secret());
    EXPECT_FALSE(partial.pin());
    // A default token's key is an empty string rather than no value.
    EXPECT_EQ(AuthToken().key(), "");
}

// Storing writes two settings keys built from the prefix and provider name, ending in _KEY and
// _SECRET; reading under another provider name finds nothing.
TEST_F(OAuthEngineTest, TokenStoreUsesItsTwoKeys) {
    AuthToken(std::string("k"), std::string("s")).storeInUserDefaultsWithServiceProviderName("Sina", "P");
    EXPECT_EQ(UserDefaults::standard().stringForKey("OAUTH_P_Sina_KEY"), "k");
    EXPECT_EQ(UserDefaults::standard().stringForKey("OAUTH_P_Sina_SECRET"), "s");
    EXPECT_EQ(AuthToken::initWithUserDefaultsUsingServiceProviderName("Sina", "P")->secret(), "s");
    EXPECT_FALSE(AuthToken::initWithUserDefaultsUsingServiceProviderName("Other", "P"));
}

}  // namespace
}  // namespace pv::test
