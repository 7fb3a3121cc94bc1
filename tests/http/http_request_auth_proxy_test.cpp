// Challenges answered from the request, the stores and the delegate; proxies
// from the caller, the system settings and proxy scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/crypto.h"
#include "platform/network/credential_storage.h"
#include "request_fixture.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::RecordingDelegate;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;

// A server that wants Basic "user:secret" on every path of the area.
void requireBasic(HttpTestServer& server, const std::string& area = "/") {
    server.setHandler([area](const ReceivedRequest& r) {
        ScriptedReply a;
        if (r.target.rfind(area, 0) == 0 && r.header("Authorization") != "Basic " + crypto::base64Encode("user:secret")) {
            a.status = 401;
            a.headers = {{"WWW-Authenticate", "Basic realm=\"accounts\""}};
            a.body = "who are you";
        } else {
            a.body = "welcome";
        }
        return a;
    });
}

class HttpAuthentication : public ::testing::Test {
protected:
    void SetUp() override { PVHTTPRequest::clearSession(); }
    void TearDown() override { PVHTTPRequest::clearSession(); }
};

TEST_F(HttpAuthentication, WithoutCredentialsFailsWithCode3) {
    HttpTestServer server;
    requireBasic(server);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/a")));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.failed, 1);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 3);
    EXPECT_EQ(request->error()->localizedDescription(), "Authentication needed");
}

TEST_F(HttpAuthentication, RequestCredentialsAnswerTheChallengeAndAreRemembered) {
    HttpTestServer server;
    requireBasic(server);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/a")));
    request->setUsername("user");
    request->setPassword("secret");
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(request->responseString(), "welcome");
    EXPECT_EQ(request->authenticationScheme(), "Basic");
    EXPECT_EQ(request->authenticationRealm(), "accounts");
    EXPECT_EQ(server.requestCount(), 2u);
    // The next request to the same host sends them before any challenge.
    auto next = PVHTTPRequest::requestWithURL(urlOf(server.url("/b")));
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*next, d2));
    EXPECT_EQ(next->responseString(), "welcome");
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpAuthentication, CredentialsGoUnaskedOnlyWithinTheAreaTheyWereAcceptedFor) {
    HttpTestServer server;
    requireBasic(server, "/basic/");
    const std::string accepted = "Basic " + crypto::base64Encode("user:secret");
    auto login = PVHTTPRequest::requestWithURL(urlOf(server.url("/basic/index.html")));
    login->setUsername("user");
    login->setPassword("secret");
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*login, d1));
    ASSERT_EQ(d1.finished, 1);

    const auto fetch = [&](const std::string& path, const std::string& method = "GET") {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url(path)));
        r->setRequestMethod(method);
        if (method == "POST") r->appendPostData(Data{'a', '=', '1'});
        RecordingDelegate d;
        EXPECT_TRUE(runToReport(*r, d));
        EXPECT_EQ(d.finished, 1) << path;
        return server.requests().back();
    };
    // Deeper in the protected area they go at once, without a challenge.
    const std::size_t before = server.requestCount();
    EXPECT_EQ(fetch("/basic/deeper/page").header("Authorization"), accepted);
    EXPECT_EQ(server.requestCount(), before + 1);
    // Elsewhere on the same server they are never sent unasked.
    EXPECT_FALSE(fetch("/small.txt").hasHeader("Authorization"));
    EXPECT_FALSE(fetch("/cgi-bin/form.cgi", "POST").hasHeader("Authorization"));
    EXPECT_FALSE(fetch("/basicother/x").hasHeader("Authorization"));
}

TEST_F(HttpAuthentication, RefusedCredentialsFailOrAskTheDelegate) {
    HttpTestServer server;
    requireBasic(server);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/a")));
    request->setUsername("user");
    request->setPassword("wrong");
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 3);
    EXPECT_TRUE(PVHTTPRequest::sessionCredentialsStore().empty());

    auto asking = PVHTTPRequest::requestWithURL(urlOf(server.url("/a")));
    asking->setUsername("user");
    asking->setPassword("wrong");
    RecordingDelegate helpful;
    helpful.wantsCredentials = true;
    helpful.onCredentials = [](PVHTTPRequest& r) {
        r.setPassword("secret");
        r.retryUsingSuppliedCredentials();
    };
    ASSERT_TRUE(runToReport(*asking, helpful));
    EXPECT_EQ(helpful.finished, 1);
    EXPECT_EQ(asking->responseString(), "welcome");
}

// Credentials given for one server are not sent on to the server a redirect
// leads to: neither a header the request carries (kept by a 307) nor its own
// credentials sent unasked.
TEST_F(HttpAuthentication, CredentialsDoNotFollowARedirectToAnotherServer) {
    HttpTestServer elsewhere;
    elsewhere.setHandler([](const ReceivedRequest&) {
        ScriptedReply a;
        a.body = "elsewhere";
        return a;
    });
    HttpTestServer server;
    server.setHandler([&](const ReceivedRequest& r) {
        ScriptedReply a;
        if (r.header("Authorization") != "Basic " + crypto::base64Encode("user:secret")) {
            a.status = 401;
            a.headers = {{"WWW-Authenticate", "Basic realm=\"accounts\""}};
        } else {
            a.status = r.target == "/307" ? 307 : 302;
            a.headers = {{"Location", elsewhere.url("/landing")}};
        }
        return a;
    });
    struct Case {
        const char* path;
        bool headerSetByCaller;
    } cases[] = {{"/302", false}, {"/307", false}, {"/307", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.headerSetByCaller ? " with the caller's header" : ""));
        PVHTTPRequest::clearSession();
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url(c.path)));
        if (c.headerSetByCaller) {
            r->addBasicAuthenticationHeaderWithUsername("user", "secret");
        } else {
            r->setUsername("user");
            r->setPassword("secret");
        }
        RecordingDelegate d;
        ASSERT_TRUE(runToReport(*r, d));
        ASSERT_EQ(d.finished, 1);
        EXPECT_EQ(r->responseString(), "elsewhere");
        EXPECT_FALSE(elsewhere.requests().back().hasHeader("Authorization"));
    }
}

TEST_F(HttpAuthentication, DelegateCanCancelWhileTheRequestWaits) {
    HttpTestServer server;
    requireBasic(server);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/a")));
    request->setTimeOutSeconds(0.2);
    RecordingDelegate delegate;
    delegate.wantsCredentials = true;
    ASSERT_TRUE(runToReport(*request, delegate, 300ms) == false);  // waiting, no time-out
    EXPECT_EQ(delegate.events.back(), "authenticationNeeded");
    request->cancelAuthentication();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.reports() == 1; }, 3s));
    EXPECT_EQ(request->error()->code, 3);
}

TEST_F(HttpAuthentication, DigestChallengeIsAnswered) {
    HttpTestServer server;
    const std::string realm = "digest-realm", nonce = "abc123";
    server.setHandler([&](const ReceivedRequest& r) {
        ScriptedReply a;
        const std::string auth = r.header("Authorization");
        auto param = [&](const std::string& key) {
            const auto pos = auth.find(key + "=");
            if (pos == std::string::npos) return std::string();
            std::size_t start = pos + key.size() + 1;
            const bool quoted = auth[start] == '"';
            if (quoted) ++start;
            const auto end = auth.find(quoted ? '"' : ',', start);
            return auth.substr(start, end - start);
        };
        auto md5 = [](const std::string& s) { return crypto::hex(crypto::md5(s)); };
        const std::string ha1 = md5("user:" + realm + ":secret");
        const std::string ha2 = md5(r.method + ":" + param("uri"));
        const std::string expected = md5(ha1 + ":" + nonce + ":" + param("nc") + ":" + param("cnonce") + ":auth:" + ha2);
        if (auth.rfind("Digest ", 0) == 0 && param("response") == expected && param("uri") == r.target) {
            a.body = "digest ok";
        } else {
            a.status = 401;
            a.headers = {{"WWW-Authenticate", "Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=\"auth\""}};
        }
        return a;
    });
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/d?x=1")));
    request->setUsername("user");
    request->setPassword("secret");
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(request->responseString(), "digest ok");
    EXPECT_EQ(request->authenticationScheme(), "Digest");
}

TEST_F(HttpAuthentication, CredentialsFromTheUrlAndFromTheStore) {
    HttpTestServer server;
    requireBasic(server);
    auto fromUrl = PVHTTPRequest::requestWithURL(urlOf("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/a"));
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*fromUrl, d1));
    EXPECT_EQ(fromUrl->responseString(), "welcome");

    PVHTTPRequest::clearSession();
    UrlCredentialStorage::shared().setDefaultCredential({"user", "secret"},
                                                        ProtectionSpace{"127.0.0.1", server.port(), "http", "accounts", false});
    auto fromStore = PVHTTPRequest::requestWithURL(urlOf(server.url("/a")));
    fromStore->setUseKeychainPersistence(true);
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*fromStore, d2));
    EXPECT_EQ(fromStore->responseString(), "welcome");
    UrlCredentialStorage::shared().removeAll();
}

TEST(HttpProxies, CallerProxyHttpAndSocks) {
    HttpTestServer origin;
    ScriptedReply ok;
    ok.body = "origin";
    origin.route("/", ok);
    HttpTestServer httpProxy;
    httpProxy.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = "proxy saw " + r.target;
        return a;
    });
    auto viaHttp = PVHTTPRequest::requestWithURL(urlOf("http://service.test/path"));
    viaHttp->setProxyHost(std::string("127.0.0.1"));
    viaHttp->setProxyPort(httpProxy.port());
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*viaHttp, d1));
    EXPECT_EQ(viaHttp->responseString(), "proxy saw http://service.test/path");

    test::Socks5TestProxy socks;
    auto viaSocks = PVHTTPRequest::requestWithURL(urlOf(origin.url()));
    viaSocks->setProxyHost(std::string("127.0.0.1"));
    viaSocks->setProxyPort(socks.port());
    viaSocks->setProxyType(std::string(kProxyTypeSOCKS));
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*viaSocks, d2));
    EXPECT_EQ(viaSocks->responseString(), "origin");
    EXPECT_EQ(socks.destinations(), (std::vector<std::string>{"127.0.0.1:" + std::to_string(origin.port())}));
}

TEST(HttpProxies, ProxyChallengeIsAnsweredWithProxyCredentials) {
    HttpTestServer proxy;
    proxy.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        if (r.header("Proxy-Authorization") != "Basic " + crypto::base64Encode("p:q")) {
            a.status = 407;
            a.headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
        } else {
            a.body = "through";
        }
        return a;
    });
    auto request = PVHTTPRequest::requestWithURL(urlOf("http://service.test/"));
    request->setProxyHost(std::string("127.0.0.1"));
    request->setProxyPort(proxy.port());
    request->setProxyUsername(std::string("p"));
    request->setProxyPassword(std::string("q"));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(request->responseString(), "through");
    EXPECT_EQ(request->proxyAuthenticationScheme(), "Basic");
    PVHTTPRequest::clearSession();
}

class HttpProxySettings : public ::testing::Test {
protected:
    void TearDown() override { PVHTTPRequest::setSystemProxyProvider(nullptr); }

    std::string writeScript(const std::string& body) {
        const auto path = std::filesystem::temp_directory_path() / ("pv-pac-" + crypto::uuidString() + ".js");
        std::ofstream(path) << body;
        files.push_back(path);
        return path.string();
    }
    ~HttpProxySettings() override {
        for (const auto& f : files) std::filesystem::remove(f);
    }
    std::vector<std::filesystem::path> files;
};

TEST_F(HttpProxySettings, ScriptChoosesAProxyOrDirect) {
    HttpTestServer origin;
    ScriptedReply ok;
    ok.body = "direct";
    origin.route("/", ok);
    HttpTestServer proxy;
    proxy.setHandler([](const ReceivedRequest&) {
        ScriptedReply a;
        a.body = "proxied";
        return a;
    });
    const std::string script = "function FindProxyForURL(url, host) {\n"
                               "  if (shExpMatch(url, '*/via-proxy*') && isInNet('127.0.0.1', '127.0.0.0', '255.0.0.0'))\n"
                               "    return 'PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "; DIRECT';\n"
                               "  return 'DIRECT';\n}\n";
    const std::string path = writeScript(script);
    struct Case {
        std::string url;
        const char* expected;
    } cases[] = {{origin.url("/via-proxy"), "proxied"}, {origin.url("/"), "direct"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = PVHTTPRequest::requestWithURL(urlOf(c.url));
        request->setPACurl(Url::fileURL(path));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(request->responseString(), c.expected);
    }
}

TEST_F(HttpProxySettings, ScriptsThatThrowLoopOrAreMissingLeaveTheRequestDirect) {
    HttpTestServer origin;
    ScriptedReply ok;
    ok.body = "direct";
    origin.route("/", ok);
    const std::string throws = writeScript("function FindProxyForURL(u, h) { throw new Error('no'); }");
    const std::string loops = writeScript("function FindProxyForURL(u, h) { for (;;) {} }");
    const std::string latin1 = writeScript("// caf\xe9\nfunction FindProxyForURL(u, h) { return 'DIRECT'; }");
    for (const std::string& path : {throws, loops, latin1, std::string("/nonexistent/pac.js")}) {
        SCOPED_TRACE(path);
        auto request = PVHTTPRequest::requestWithURL(urlOf(origin.url()));
        request->setTimeOutSeconds(0.5);  // also bounds the script
        request->setPACurl(Url::fileURL(path));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(delegate.finished, 1);
        EXPECT_EQ(request->responseString(), "direct");
    }
}

TEST_F(HttpProxySettings, SystemSettingsWithAScriptFetchedOverHttp) {
    HttpTestServer origin;
    ScriptedReply ok;
    ok.body = "origin";
    origin.route("/", ok);
    test::Socks5TestProxy socks;
    HttpTestServer scripts;
    ScriptedReply pac;
    pac.body = "function FindProxyForURL(u, h) { return 'SOCKS 127.0.0.1:" + std::to_string(socks.port()) + "'; }";
    scripts.route("/proxy.pac", pac);
    const Url pacURL = urlOf(scripts.url("/proxy.pac"));
    PVHTTPRequest::setSystemProxyProvider([pacURL](const Url&) {
        return std::optional<std::vector<PVHTTPRequest::ProxyEntry>>(
            std::vector<PVHTTPRequest::ProxyEntry>{{"PAC", "", 0, pacURL}});
    });
    const int before = PVHTTPRequest::sharedQueue().maxConcurrentOperationCount();
    auto request = PVHTTPRequest::requestWithURL(urlOf(origin.url()));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(request->responseString(), "origin");
    EXPECT_EQ(socks.destinations().size(), 1u);
    EXPECT_EQ(PVHTTPRequest::sharedQueue().maxConcurrentOperationCount(), before);

    PVHTTPRequest::setSystemProxyProvider([](const Url&) { return std::optional<std::vector<PVHTTPRequest::ProxyEntry>>(); });
    auto noList = PVHTTPRequest::requestWithURL(urlOf(origin.url()));
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*noList, d2));
    ASSERT_TRUE(noList->error());
    EXPECT_EQ(noList->error()->code, 6);
    EXPECT_EQ(noList->error()->localizedDescription(), "Unable to obtain information on proxy servers needed for request");
}

}  // namespace
}  // namespace pv
