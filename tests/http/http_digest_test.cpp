// A Digest answer is made for the request it answers: the method and the
// target of the request line its reader gets (a server's path; for an HTTP
// proxy the whole URL, or the host and port of the CONNECT of a tunnel), and
// made again for each sending (after a redirect, a stale nonce, a lost
// connection). A Digest challenge that cannot be answered right gets no
// answer at all.
#include <gtest/gtest.h>

#include <atomic>

#include "peers/http_server/digest_checker.h"
#include "peers/http_server/login_proxy.h"
#include "request_fixture.h"

namespace pv {
namespace {

using test::DigestChecker;
using test::HttpTestServer;
using test::LoginProxy;
using test::ReceivedRequest;
using test::RecordingDelegate;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;

void forgetEveryLogin() {
    PVHTTPRequest::clearSession();  // the proxy store stays: emptied by hand
    for (const auto& record : PVHTTPRequest::sessionProxyCredentialsStore())
        PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
}

// Who asks for the login, and how the request reaches the origin.
enum class Way { ProxyForwardingHttp, ProxyTunnellingHttps, Server };
// What happens between the login and the next request, or to it.
enum class Event { Nothing, Redirect, StaleNonce, LostConnection };

struct Case {
    Way way;
    Event event;
};

std::string nameOf(const Case& c) {
    const char* ways[] = {"ProxyForwardingHttp", "ProxyTunnellingHttps", "Server"};
    const char* events[] = {"Nothing", "Redirect", "StaleNonce", "LostConnection"};
    return std::string(ways[static_cast<int>(c.way)]) + "_" + events[static_cast<int>(c.event)];
}

void PrintTo(const Case& c, std::ostream* os) { *os << nameOf(c); }

// An origin that answers every path, sending "/start" on to "/next" when
// redirecting, and (as the server way) wants a Digest login first.
class Origin {
public:
    Origin(bool tls, bool redirects, DigestChecker* login) : server_(HttpTestServer::Options{.tls = tls}) {
        server_.setHandler([this, redirects, login](const ReceivedRequest& r) {
            ScriptedReply a;
            if (login) {
                const auto check = login->check(r.header("Authorization"), r.method, r.target);
                if (check.verdict != DigestChecker::Verdict::Accepted) {
                    if (!check.why.empty()) ++refusals_;
                    a.status = 401;
                    a.headers = {{"WWW-Authenticate", login->challenge(check.verdict == DigestChecker::Verdict::Stale)}};
                    return a;
                }
                if (dropNext_.exchange(false)) {
                    a.dropWithoutAnswer = true;
                    return a;
                }
            }
            if (redirects && r.target == "/start") {
                a.status = 302;
                a.headers = {{"Location", "/next"}};
                return a;
            }
            a.body = "page " + r.target;
            return a;
        });
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    int refusals() const { return refusals_; }
    void dropNextAuthorized() { dropNext_ = true; }

private:
    HttpTestServer server_;
    std::atomic<int> refusals_{0};
    std::atomic<bool> dropNext_{false};
};

class DigestAnswers : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { forgetEveryLogin(); }
    void TearDown() override { forgetEveryLogin(); }

    const Case& c() const { return GetParam(); }
    bool throughProxy() const { return c().way != Way::Server; }
    bool tls() const { return c().way == Way::ProxyTunnellingHttps; }

    std::shared_ptr<PVHTTPRequest> request(const Origin& origin, const std::string& path, bool withLogin) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(origin.url(path)));
        r->setValidatesSecureCertificate(false);
        if (throughProxy()) {
            r->setProxyHost(std::string("127.0.0.1"));
            r->setProxyPort(proxy.port());
            if (withLogin) {
                r->setProxyUsername(std::string("staff"));
                r->setProxyPassword(std::string("pr0xy"));
            }
        } else if (withLogin) {
            r->setUsername(std::string("staff"));
            r->setPassword(std::string("pr0xy"));
        }
        return r;
    }
    // What refused a login it was given (a stale nonce is no refusal).
    int refusals() const {
        return static_cast<int>(proxy.refusals()) + first.refusals() + second.refusals();
    }

    LoginProxy proxy{"staff", "pr0xy", LoginProxy::Scheme::Digest};
    DigestChecker serverLogin{"staff", "pr0xy", "members"};
    DigestChecker* originLogin = GetParam().way == Way::Server ? &serverLogin : nullptr;
    // Two origins: the second one needs a tunnel of its own. The server way
    // asks both requests at one server.
    Origin first{tls(), c().event == Event::Redirect, originLogin};
    Origin second{tls(), false, originLogin};
};

TEST_P(DigestAnswers, EachSendingCarriesAnAnswerMadeForIt) {
    auto login = request(first, "/start", true);
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*login, d1));
    ASSERT_EQ(d1.finished, 1) << (login->error() ? login->error()->localizedDescription() : "");
    EXPECT_EQ(login->responseString(), c().event == Event::Redirect ? "page /next" : "page /start");

    if (c().event == Event::StaleNonce) (throughProxy() ? proxy.expireNonces() : serverLogin.expireNonces());
    if (c().event == Event::LostConnection) (throughProxy() ? proxy.dropNextAuthorized() : first.dropNextAuthorized());

    // With what the session kept, unasked.
    auto next = request(c().way == Way::Server ? first : second, "/page", false);
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*next, d2));
    ASSERT_EQ(d2.finished, 1) << (next->error() ? next->error()->localizedDescription() : "");
    EXPECT_EQ(next->responseString(), "page /page");
    EXPECT_EQ(refusals(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, DigestAnswers,
    ::testing::Values(Case{Way::ProxyForwardingHttp, Event::Nothing}, Case{Way::ProxyForwardingHttp, Event::Redirect},
                      Case{Way::ProxyForwardingHttp, Event::StaleNonce}, Case{Way::ProxyForwardingHttp, Event::LostConnection},
                      Case{Way::ProxyTunnellingHttps, Event::Nothing}, Case{Way::ProxyTunnellingHttps, Event::StaleNonce},
                      Case{Way::ProxyTunnellingHttps, Event::LostConnection}, Case{Way::Server, Event::Nothing},
                      Case{Way::Server, Event::Redirect}, Case{Way::Server, Event::StaleNonce},
                      Case{Way::Server, Event::LostConnection}),
    [](const auto& info) { return nameOf(info.param); });

// Challenges the client would answer wrongly: refused with the reason, and
// nothing sent. One it can answer (it offers "auth" too) is answered.
struct Challenge {
    const char* name;
    const char* value;
    const char* refusedBecause;  // nullptr: answered
};

const Challenge kChallenges[] = {
    {"BodyHashOnly", R"(Digest realm="r", nonce="n1", qop="auth-int")", "auth-int"},
    {"Sha256", R"(Digest realm="r", nonce="n1", qop="auth", algorithm=SHA-256)", "SHA-256"},
    {"Sha512", R"(Digest realm="r", nonce="n1", qop="auth", algorithm=SHA-512-256)", "SHA-512-256"},
    {"AuthOrBodyHash", R"(Digest realm="r", nonce="n1", qop="auth-int, auth")", nullptr},
};

void PrintTo(const Challenge& c, std::ostream* os) { *os << c.name; }

class DigestChallengesAnsweredOnlyRight : public ::testing::TestWithParam<std::tuple<Challenge, bool>> {
protected:
    void SetUp() override { forgetEveryLogin(); }
    void TearDown() override { forgetEveryLogin(); }
};

TEST_P(DigestChallengesAnsweredOnlyRight, RefusesWhatItWouldAnswerWrongly) {
    const auto& [challenge, proxy] = GetParam();
    const char* answerHeader = proxy ? "Proxy-Authorization" : "Authorization";
    HttpTestServer peer;
    peer.setHandler([&, proxy = proxy](const ReceivedRequest& r) {
        ScriptedReply a;
        if (r.hasHeader(answerHeader)) {
            a.body = "answered";
            return a;
        }
        a.status = proxy ? 407 : 401;
        a.headers = {{proxy ? "Proxy-Authenticate" : "WWW-Authenticate", challenge.value}};
        return a;
    });
    auto r = PVHTTPRequest::requestWithURL(urlOf(proxy ? "http://service.test/" : peer.url("/")));
    if (proxy) {
        r->setProxyHost(std::string("127.0.0.1"));
        r->setProxyPort(peer.port());
        r->setProxyUsername(std::string("staff"));
        r->setProxyPassword(std::string("pr0xy"));
    } else {
        r->setUsername(std::string("staff"));
        r->setPassword(std::string("pr0xy"));
    }
    RecordingDelegate d;
    ASSERT_TRUE(runToReport(*r, d));
    if (!challenge.refusedBecause) {
        EXPECT_EQ(r->responseString(), "answered");
        EXPECT_NE(peer.requests().back().header(answerHeader).find("qop=auth,"), std::string::npos);
        return;
    }
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, InternalErrorWhileApplyingCredentialsType);
    const Value why = r->error()->userInfo.get(kFailureReasonKey);
    const std::string reason = why.isString() ? why.string() : "";
    EXPECT_NE(reason.find(challenge.refusedBecause), std::string::npos) << reason;
    ASSERT_EQ(peer.requestCount(), 1u);
    EXPECT_FALSE(peer.requests().front().hasHeader(answerHeader));
}

INSTANTIATE_TEST_SUITE_P(ServerAndProxy, DigestChallengesAnsweredOnlyRight,
                         ::testing::Combine(::testing::ValuesIn(kChallenges), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Proxy" : "_Server");
                         });

}  // namespace
}  // namespace pv
