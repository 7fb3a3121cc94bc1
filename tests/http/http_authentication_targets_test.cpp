// What a server's 401 and a proxy's 407 have in common, as one table over
// both targets: no credentials, refused ones, ones that worked and are sent
// again before the next challenge, the delegate's and the login sheet's
// answers, and NTLM.
#include <gtest/gtest.h>

#include <algorithm>

#include "peers/http_server/ntlm_server.h"
#include "core/crypto.h"
#include "request_fixture.h"

namespace pv {
namespace {

using test::HttpTestServer;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;

// One of the two parties that can demand credentials: the status it answers with, the header
// carrying its challenge, and the header the client's answer must use.
struct Target {
    const char* name;
    bool proxy;
    int status;
    const char* challengeHeader;
    const char* answerHeader;
};

// Each test in the suite runs once per entry and is named by name.
const Target kTargets[] = {
    {"server", false, 401, "WWW-Authenticate", "Authorization"},
    {"proxy", true, 407, "Proxy-Authenticate", "Proxy-Authorization"},
};

// A delegate that answers a challenge of either target when asked to.
class AnsweringDelegate : public test::RecordingDelegate {
public:
    // While empty, respondsTo reports neither authentication message, so the request acts as if
    // the delegate did not handle them.
    std::optional<std::pair<std::string, std::string>> answer;
    int asked = 0, askedForProxy = 0;
    void authenticationNeededForRequest(PVHTTPRequest& r) override {
        ++asked;
        reply(r, false);
    }
    void proxyAuthenticationNeededForRequest(PVHTTPRequest& r) override {
        ++askedForProxy;
        reply(r, true);
    }
    bool respondsTo(DelegateMessage m) const override {
        if (m == DelegateMessage::authenticationNeeded || m == DelegateMessage::proxyAuthenticationNeeded) return bool(answer);
        return test::RecordingDelegate::respondsTo(m);
    }

private:
    // Fills the credentials for the side that asked, server or proxy, then has the request try
    // again with them.
    void reply(PVHTTPRequest& r, bool proxy) {
        if (proxy) {
            r.setProxyUsername(answer->first);
            r.setProxyPassword(answer->second);
        } else {
            r.setUsername(answer->first);
            r.setPassword(answer->second);
        }
        r.retryUsingSuppliedCredentials();
    }
};

class HttpAuthenticationTargets : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override { forgetEverything(); }
    // The sheet is a process-wide setting, so it is cleared here lest a later test meet this
    // one's.
    void TearDown() override {
        PVHTTPRequest::setAuthenticationSheet({});
        forgetEverything();
    }
    // Session credentials are static and shared by every test; without this, a stored entry from
    // one test would be sent ahead of the next one's challenge.
    static void forgetEverything() {
        PVHTTPRequest::clearSession();  // the proxy store stays: emptied by hand
        for (const auto& record : PVHTTPRequest::sessionProxyCredentialsStore())
            PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }

    const Target& target() const { return GetParam(); }

    // The peer that asks for Basic "user:secret": the origin, or the proxy.
    void requireBasic() {
        // t is a copy of the target, so the handler does not reach back into the fixture. Any
        // request lacking exactly Basic user:secret in the target's answer header gets the
        // challenge instead of the body.
        peer.setHandler([t = target()](const ReceivedRequest& r) {
            ScriptedReply a;
            if (r.header(t.answerHeader) != "Basic " + crypto::base64Encode("user:secret")) {
                a.status = t.status;
                a.headers = {{t.challengeHeader, "Basic realm=\"members\""}};
            } else {
                a.body = "welcome";
            }
            return a;
        });
    }

    // A request that meets the peer as the target: through it, or to it.
    std::shared_ptr<PVHTTPRequest> request() {
        // For a proxy, the URL names another host while proxy host and port point at the peer, so
        // the peer receives the request as the proxy.
        if (!target().proxy) return PVHTTPRequest::requestWithURL(urlOf(peer.url("/members")));
        auto r = PVHTTPRequest::requestWithURL(urlOf("http://service.test/members"));
        r->setProxyHost(std::string("127.0.0.1"));
        r->setProxyPort(peer.port());
        return r;
    }
    void setCredentials(PVHTTPRequest& r, const std::string& user, const std::string& password) const {
        if (target().proxy) {
            r.setProxyUsername(user);
            r.setProxyPassword(password);
        } else {
            r.setUsername(user);
            r.setPassword(password);
        }
    }
    std::vector<SessionCredentials> store() const {
        return target().proxy ? PVHTTPRequest::sessionProxyCredentialsStore() : PVHTTPRequest::sessionCredentialsStore();
    }

    HttpTestServer peer;
};

TEST_P(HttpAuthenticationTargets, WithoutCredentialsTheRequestFailsWithCode3) {
    requireBasic();
    auto r = request();
    test::RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*r, delegate));
    // With no credentials and no one to ask, the request fails with code 3.
    EXPECT_EQ(delegate.failed, 1);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 3);
    EXPECT_EQ(r->error()->localizedDescription(), "Authentication needed");
}

TEST_P(HttpAuthenticationTargets, CredentialsThatWorkedAreSentBeforeTheNextChallenge) {
    requireBasic();
    auto first = request();
    setCredentials(*first, "user", "secret");
    test::RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*first, d1));
    ASSERT_EQ(d1.finished, 1);
    EXPECT_EQ(first->responseString(), "welcome");
    EXPECT_EQ(target().proxy ? first->proxyAuthenticationScheme() : first->authenticationScheme(), "Basic");
    EXPECT_EQ(peer.requestCount(), 2u);  // the challenge, then the answer
    // The credentials that worked are saved in the session store of the side that asked.
    EXPECT_EQ(store().size(), 1u);

    // Reused from the session: no challenge this time.
    auto next = request();
    test::RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*next, d2));
    EXPECT_EQ(next->responseString(), "welcome");
    // Three requests in all: the second request sent its credentials the first time, so the peer
    // saw only one request for it.
    EXPECT_EQ(peer.requestCount(), 3u);
    EXPECT_FALSE(peer.requests().back().header(target().answerHeader).empty());
}

TEST_P(HttpAuthenticationTargets, RefusedCredentialsAreForgottenAndTheDelegateMayAnswer) {
    requireBasic();
    auto refused = request();
    setCredentials(*refused, "user", "wrong");
    test::RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*refused, d1));
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code, 3);
    // A refused answer leaves nothing saved in the store.
    EXPECT_TRUE(store().empty());

    auto asking = request();
    setCredentials(*asking, "user", "wrong");
    AnsweringDelegate helpful;
    helpful.answer = std::make_pair(std::string("user"), std::string("secret"));
    ASSERT_TRUE(runToReport(*asking, helpful));
    EXPECT_EQ(helpful.finished, 1);
    EXPECT_EQ(asking->responseString(), "welcome");
    // Only the callback for the challenged side is called, and only once.
    EXPECT_EQ(target().proxy ? helpful.askedForProxy : helpful.asked, 1);
    EXPECT_EQ(target().proxy ? helpful.asked : helpful.askedForProxy, 0);
}

TEST_P(HttpAuthenticationTargets, TheLoginSheetAnswersWhenItIsAllowedTo) {
    requireBasic();
    std::vector<AuthenticationState> shownFor;
    // The sheet's second callable records which side asked, then answers with that side's
    // credentials and retries.
    PVHTTPRequest::setAuthenticationSheet({[] { return true; }, [&](const std::shared_ptr<PVHTTPRequest>& r) {
                                               shownFor.push_back(r->authenticationNeeded());
                                               if (r->authenticationNeeded() == AuthenticationState::Proxy) {
                                                   r->setProxyUsername(std::string("user"));
                                                   r->setProxyPassword(std::string("secret"));
                                               } else {
                                                   r->setUsername(std::string("user"));
                                                   r->setPassword(std::string("secret"));
                                               }
                                               r->retryUsingSuppliedCredentials();
                                           }});
    // The proxy's sheet is on by default; the server's is not.
    auto r = request();
    if (!target().proxy) r->setShouldPresentAuthenticationDialog(true);
    test::RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*r, delegate));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(r->responseString(), "welcome");
    EXPECT_EQ(shownFor, std::vector<AuthenticationState>{target().proxy ? AuthenticationState::Proxy
                                                                        : AuthenticationState::Server});
    // Switched off, the sheet is not shown.
    forgetEverything();
    auto quiet = request();
    quiet->setShouldPresentAuthenticationDialog(false);
    quiet->setShouldPresentProxyAuthenticationDialog(false);
    test::RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*quiet, d2));
    // With both sheets off and no delegate answer, the request fails with code 3 and the sheet
    // count stays at one.
    EXPECT_EQ(quiet->error()->code, 3);
    EXPECT_EQ(shownFor.size(), 1u);
}

// Requests challenged together ask the login sheet once, whenever the
// user's answer comes: the others wait for it and take what it gave. A wrong
// answer is tried once, and asked for again once.
TEST_P(HttpAuthenticationTargets, RequestsChallengedTogetherAskTheSheetOnce) {
    requireBasic();
    std::vector<std::shared_ptr<PVHTTPRequest>> shown;
    PVHTTPRequest::setAuthenticationSheet(
        {[] { return true; }, [&](const std::shared_ptr<PVHTTPRequest>& r) { shown.push_back(r); }});
    const auto answer = [&](PVHTTPRequest& r, const std::string& password) {
        setCredentials(r, "user", password);
        r.retryUsingSuppliedCredentials();
    };
    test::RecordingDelegate d1, d2;
    std::shared_ptr<PVHTTPRequest> requests[] = {request(), request()};
    for (auto& r : requests) r->setShouldPresentAuthenticationDialog(true);
    requests[0]->setDelegate(&d1);
    requests[0]->startAsynchronous();
    // The first request is started alone and waits at the sheet before the second begins, so the
    // second is challenged while an answer is pending.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shown.size() == 1; }, std::chrono::seconds(10)));
    requests[1]->setDelegate(&d2);
    requests[1]->startAsynchronous();
    // Challenged: its answer's head told, and what the request thread made of it done.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !d2.events.empty() && d2.events.back() == "headers"; },
                                         std::chrono::seconds(10)));
    ASSERT_TRUE(test::settleRequestThreads());
    // After the threads settle the count must still be one: the second request did not ask the
    // sheet itself.
    EXPECT_EQ(shown.size(), 1u);

    answer(*shown[0], "wrong");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shown.size() == 2; }, std::chrono::seconds(10)));
    ASSERT_TRUE(test::settleRequestThreads());
    // The wrong answer brings the sheet back once, for the first request again.
    EXPECT_EQ(shown[1], requests[0]);
    const std::string wrong = "Basic " + crypto::base64Encode("user:wrong");
    const auto seen = peer.requests();
    // The wrong credentials reach the peer once in all, not once per waiting request.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](const ReceivedRequest& r) { return r.header(target().answerHeader) == wrong; }), 1);

    answer(*shown[1], "secret");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1 && d2.reports() == 1; }, std::chrono::seconds(10)));
    // Both requests finish with the answer given once, and no third sheet appears.
    for (const auto& r : requests) EXPECT_EQ(r->responseString(), "welcome");
    EXPECT_EQ(shown.size(), 2u);
}

TEST_P(HttpAuthenticationTargets, NtlmRunsItsHandshakeOnOneConnection) {
    ScriptedReply welcome;
    welcome.body = "welcome, ntlm user";
    test::NtlmServer ntlm({"alice", "s3cret!", "CORP"}, welcome, target().proxy);
    peer.setHandler(ntlm.handler());
    auto r = request();
    // The user is given with a domain prefix; the server's log shows CORP split off as the domain.
    setCredentials(*r, "CORP\\alice", "s3cret!");
    test::RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*r, delegate));
    ASSERT_EQ(delegate.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
    EXPECT_EQ(r->responseString(), "welcome, ntlm user");
    EXPECT_EQ(target().proxy ? r->proxyAuthenticationScheme() : r->authenticationScheme(), "NTLM");
    EXPECT_EQ(ntlm.log().authenticated, 1);
    // The handshake must complete on a single connection, so onAnotherConnection must stay 0.
    EXPECT_EQ(ntlm.log().onAnotherConnection, 0);
    EXPECT_EQ(ntlm.log().domain, "CORP");
}

// The name generator returns each Target's name, so the instances show as server and proxy.
INSTANTIATE_TEST_SUITE_P(BothTargets, HttpAuthenticationTargets, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv
