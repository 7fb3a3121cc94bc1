// A proxy's login goes to that HTTP proxy only. One address may serve an
// HTTP proxy and a SOCKS proxy at once (http_proxy and all_proxy at one
// port, or a proxy script that answers PROXY for some addresses and SOCKS
// for others): what goes through its SOCKS side never carries the login, in
// the clear or inside TLS, and a server's own 407 (directly, through SOCKS
// or inside a tunnel) is its answer, not a challenge to send the login to.
// A SOCKS4 proxy is refused, not spoken to as SOCKS5.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/crypto.h"
#include "peers/http_server/shared_port_proxy.h"
#include "platform/network/proxy_auto_config.h"
#include "request_fixture.h"

namespace pv {
namespace {

using test::HttpTestServer;
using test::ReceivedRequest;
using test::RecordingDelegate;
using test::ScriptedReply;
using test::SharedPortProxy;
using test::runToReport;
using test::urlOf;

// The settings of a desktop with both variables at one port (and "localhost"
// reached directly), read as the client reads its environment.
std::optional<std::vector<PVHTTPRequest::ProxyEntry>> sharedPortSettings(const Url& url, int port) {
    const std::string http = "http://127.0.0.1:" + std::to_string(port);
    const std::string socks = "socks5://127.0.0.1:" + std::to_string(port);
    std::vector<PVHTTPRequest::ProxyEntry> out;
    const auto choices = environmentProxiesForURL(url, [&](const char* name) -> const char* {
        if (std::string(name) == "http_proxy") return http.c_str();
        if (std::string(name) == "all_proxy") return socks.c_str();
        if (std::string(name) == "no_proxy") return "localhost";
        return nullptr;
    });
    for (const auto& c : choices)
        out.push_back({c.kind == ProxyChoice::Kind::Socks ? kProxyTypeSOCKS : kProxyTypeHTTP, c.host, c.port, std::nullopt});
    return out;
}

class ProxyLoginReach : public ::testing::Test {
protected:
    void SetUp() override {
        forgetEveryLogin();
        // Asking the user would be a fault here: counted, never answered.
        PVHTTPRequest::setAuthenticationSheet({[] { return true; }, [this](const std::shared_ptr<PVHTTPRequest>& r) {
                                                   asked.push_back(r);
                                                   r->cancelAuthentication();
                                               }});
        for (HttpTestServer* origin : {&plain, &secure}) {
            origin->setHandler([](const ReceivedRequest& r) {
                ScriptedReply a;
                if (r.target.rfind("/asks", 0) == 0) {
                    a.status = 407;
                    a.headers = {{"Proxy-Authenticate", "Basic realm=\"not a proxy\""}};
                }
                a.body = "origin " + r.target;
                return a;
            });
        }
        PVHTTPRequest::setSystemProxyProvider([port = shared.port()](const Url& url) { return sharedPortSettings(url, port); });
        // The user has logged in to the HTTP side already.
        auto login = PVHTTPRequest::requestWithURL(urlOf(plain.url("/login")));
        login->setProxyUsername(std::string("staff"));
        login->setProxyPassword(std::string("pr0xy"));
        RecordingDelegate d;
        ASSERT_TRUE(runToReport(*login, d));
        ASSERT_EQ(d.finished, 1);
        ASSERT_EQ(PVHTTPRequest::sessionProxyCredentialsStore().size(), 1u);
    }
    void TearDown() override {
        PVHTTPRequest::setSystemProxyProvider(nullptr);
        PVHTTPRequest::setAuthenticationSheet({});
        forgetEveryLogin();
        for (const auto& f : files) std::filesystem::remove(f);
    }
    static void forgetEveryLogin() {
        PVHTTPRequest::clearSession();
        for (const auto& record : PVHTTPRequest::sessionProxyCredentialsStore())
            PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }
    Url script(const std::string& findProxy) {
        const auto path = std::filesystem::temp_directory_path() / ("pv-pac-" + crypto::uuidString() + ".js");
        std::ofstream(path) << "function FindProxyForURL(url, host) { " << findProxy << " }\n";
        files.push_back(path);
        return Url::fileURL(path.string());
    }

    SharedPortProxy shared{"staff", "pr0xy"};
    HttpTestServer plain;
    HttpTestServer secure{HttpTestServer::Options{.tls = true}};
    std::vector<std::shared_ptr<PVHTTPRequest>> asked;
    std::vector<std::filesystem::path> files;
};

TEST_F(ProxyLoginReach, NothingThroughTheSocksSideOrFromAServerGetsTheLogin) {
    const std::string port = std::to_string(shared.port());
    const Url socksForSome = script("return url.indexOf('/via-socks') >= 0 ? 'SOCKS 127.0.0.1:" + port +
                                    "' : 'PROXY 127.0.0.1:" + port + "';");
    struct Case {
        const char* name;
        HttpTestServer& origin;
        const char* path;
        std::optional<Url> pac;
        bool direct;  // by name, as no_proxy leaves it
        int status;   // the origin's own answer reaches the caller
    } cases[] = {
        {"https by all_proxy, SOCKS at the same port", secure, "/page", std::nullopt, false, 200},
        {"http by the script's SOCKS", plain, "/via-socks", socksForSome, false, 200},
        {"a server's 407 through SOCKS", secure, "/asks", std::nullopt, false, 407},
        {"a server's 407 through the script's SOCKS", plain, "/asks/via-socks", socksForSome, false, 407},
        {"a server's 407 directly", plain, "/asks", std::nullopt, true, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = c.origin.requestCount();
        const std::string url = c.direct ? "http://localhost:" + std::to_string(c.origin.port()) + c.path : c.origin.url(c.path);
        auto r = PVHTTPRequest::requestWithURL(urlOf(url));
        r->setValidatesSecureCertificate(false);
        if (c.pac) r->setPACurl(*c.pac);
        RecordingDelegate d;
        ASSERT_TRUE(runToReport(*r, d));
        ASSERT_EQ(d.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
        EXPECT_EQ(r->responseStatusCode(), c.status);
        const auto seen = c.origin.requests();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_FALSE(seen.back().hasHeader("Proxy-Authorization"));
    }
    EXPECT_TRUE(asked.empty());
    // Each went by the SOCKS side (on connections kept for the next); the
    // HTTP side saw only the login.
    const auto destinations = shared.socks().destinations();
    for (const HttpTestServer* origin : {&plain, &secure})
        EXPECT_NE(std::find(destinations.begin(), destinations.end(), "127.0.0.1:" + std::to_string(origin->port())),
                  destinations.end());
    EXPECT_EQ(shared.http().requests().size(), 2u);
}

TEST_F(ProxyLoginReach, AServersOwn407InsideTheTunnelIsItsAnswer) {
    HttpTestServer secondSecure{HttpTestServer::Options{.tls = true}};
    secondSecure.setHandler([](const ReceivedRequest&) {
        ScriptedReply a;
        a.status = 407;
        a.headers = {{"Proxy-Authenticate", "Basic realm=\"not a proxy\""}};
        return a;
    });
    auto r = PVHTTPRequest::requestWithURL(urlOf(secondSecure.url("/asks")));
    r->setValidatesSecureCertificate(false);
    // Through the HTTP side, as https_proxy at the same port would send it.
    r->setProxyHost(std::string("127.0.0.1"));
    r->setProxyPort(shared.port());
    RecordingDelegate d;
    ASSERT_TRUE(runToReport(*r, d));
    ASSERT_EQ(d.finished, 1);
    EXPECT_EQ(r->responseStatusCode(), 407);
    ASSERT_EQ(secondSecure.requestCount(), 1u);
    EXPECT_FALSE(secondSecure.requests().front().hasHeader("Proxy-Authorization"));
    EXPECT_TRUE(asked.empty());
    // The login still serves the proxy.
    EXPECT_EQ(PVHTTPRequest::sessionProxyCredentialsStore().size(), 1u);
    EXPECT_TRUE(shared.http().requests().back().authorized);
}

TEST_F(ProxyLoginReach, ASocks4ProxyIsRefusedNotSpokenAsSocks5) {
    const Url socks4 = script("return 'SOCKS4 127.0.0.1:" + std::to_string(shared.port()) + "';");
    auto r = PVHTTPRequest::requestWithURL(urlOf(plain.url("/page")));
    r->setPACurl(socks4);
    RecordingDelegate d;
    ASSERT_TRUE(runToReport(*r, d));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, InternalErrorWhileBuildingRequestType);
    const Value why = r->error()->userInfo.get(kFailureReasonKey);
    ASSERT_TRUE(why.isString());
    EXPECT_NE(why.string().find("SOCKS4"), std::string::npos) << why.string();
    EXPECT_EQ(shared.socks4Connections(), 0);
    EXPECT_TRUE(shared.socks().destinations().empty());
    EXPECT_EQ(plain.requestCount(), 1u);  // the login only
}

}  // namespace
}  // namespace pv
