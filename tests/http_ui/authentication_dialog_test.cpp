/*
 * Drives the shared login sheet through real HTTP exchanges. A test server, or a login-demanding
 * proxy installed as the system proxy, challenges each request. The tests run the main loop until
 * the sheet is up and the delegates have seen the challenge's headers, then type into the sheet's
 * fields and tap its bar items as a user would. Each fixture resets stored credentials and
 * registers the dialog before a test, and dismisses the sheet afterwards. The checks cover the
 * sheet's labels, one answer serving every waiting request, cancel errors, retries after a
 * refusal, and how long a proxy login or a cancel is remembered.
 */
#include "http_ui/authentication_dialog.h"

#include <gtest/gtest.h>

#include "core/crypto.h"
#include "peers/http_server/login_proxy.h"
#include "support/ui/ui_driver.h"
#include "ui/views/button.h"
#include "ui/views/window.h"
#include "http/request_fixture.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::RecordingDelegate;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::urlOf;

// Gives each test a visible window to tap through and a server that wants a Basic login of user
// and secret.
class AuthenticationDialog : public ::testing::Test {
protected:
    // Clearing the session first keeps a login stored by an earlier test from answering the
    // challenge before any sheet can show.
    void SetUp() override {
        PVHTTPRequest::clearSession();
        PVAuthenticationDialog::registerWithRequests();
        // Bar items are tapped through this window, so it must be key and visible before any
        // request is challenged.
        window = std::make_shared<UIWindow>(CGRect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        server.setHandler([](const ReceivedRequest& r) {
            ScriptedReply a;
            // Any other header, including a missing one or empty credentials, gets the 401 with
            // realm members, so only the exact login typed into the sheet gets the body.
            if (r.header("Authorization") != "Basic " + crypto::base64Encode("user:secret")) {
                a.status = 401;
                a.headers = {{"WWW-Authenticate", "Basic realm=\"members\""}};
            } else {
                a.body = "welcome";
            }
            return a;
        });
    }
    // Runs the loop for 20 ms after dismissing, so main-thread work queued by the dismissal runs
    // before the session is cleared.
    void TearDown() override {
        PVAuthenticationDialog::dismiss();
        RunLoop::main().runFor(20ms);
        PVHTTPRequest::clearSession();
    }

    // Each request opts in to the sheet and reports to the given delegate. The caller must hold
    // the returned pointer for as long as it checks the request.
    std::shared_ptr<PVHTTPRequest> start(RecordingDelegate& delegate) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url("/private")));
        r->setShouldPresentAuthenticationDialog(true);
        r->setDelegate(&delegate);
        r->startAsynchronous();
        return r;
    }

    // ASSERT inside a void helper only leaves the helper, so a failed tap lets the test run on
    // until a later runUntil times out.
    void tap(const UIBarButtonItemPtr& item) { ASSERT_TRUE(test::tapBarItem(*window, *item)); }

    std::shared_ptr<UIWindow> window;
    HttpTestServer server;
};

// The last thing the delegate heard was the head of a challenge: the request
// waits for an answer (the sheet's, or another request's).
bool challenged(const RecordingDelegate& d) { return !d.events.empty() && d.events.back() == "headers"; }

// Both requests are challenged before anyone answers, so the one Login tap must resume two waiting
// requests, and the shared dialog is gone afterwards.
TEST_F(AuthenticationDialog, OneSheetAnswersEveryRequestForTheSameServer) {
    RecordingDelegate d1, d2;
    auto first = start(d1);
    auto second = start(d2);
    // Waiting until headers are the last event of both delegates means the second request is
    // already waiting on the sheet, and not still in flight, when the login is typed.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return PVAuthenticationDialog::sharedDialog() && challenged(d1) && challenged(d2); }, 5s));
    PVAuthenticationDialog* sheet = PVAuthenticationDialog::sharedDialog();
    // The title is the server's host, the loopback address, and the section header below is the
    // realm from the WWW-Authenticate header.
    EXPECT_EQ(sheet->navigationItem().title(), "127.0.0.1");
    EXPECT_EQ(sheet->navigationItem().prompt(), "Login to this secure server.");
    EXPECT_EQ(sheet->navigationItem().rightBarButtonItem()->title(), "Login");
    EXPECT_EQ(sheet->numberOfSectionsInTableView(*sheet->tableView()), 1);
    EXPECT_EQ(sheet->titleForHeaderInSection(*sheet->tableView(), 0), "members");
    EXPECT_EQ(sheet->titleForFooterInSection(*sheet->tableView(), 0), "Password will be sent in the clear.");
    EXPECT_EQ(sheet->usernameField()->placeholder(), "User");
    EXPECT_TRUE(sheet->passwordField()->isSecureTextEntry());
    test::typeText(*sheet->usernameField(), "user");
    test::typeText(*sheet->passwordField(), "secret");
    // Login is the right bar item. Tapping it sends user:secret for both requests.
    tap(sheet->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1 && d2.reports() == 1; }, 5s));
    EXPECT_EQ(first->responseString(), "welcome");
    EXPECT_EQ(second->responseString(), "welcome");
    EXPECT_FALSE(PVAuthenticationDialog::sharedDialog());
}

// The left bar item cancels. An empty Login still answers, with empty strings.
TEST_F(AuthenticationDialog, CancelFailsTheRequestAndEmptyLoginRetriesWithEmptyCredentials) {
    RecordingDelegate d1;
    auto cancelled = start(d1);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }, 5s));
    // The cancelled request then fails with error code 3.
    tap(PVAuthenticationDialog::sharedDialog()->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1; }, 5s));
    EXPECT_EQ(cancelled->error()->code, 3);

    RecordingDelegate d2;
    auto empty = start(d2);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }, 5s));
    // Login tapped with both fields untouched sends empty credentials, not nothing. The server
    // sees Basic of base64 of a lone colon and refuses, which brings up a second sheet.
    tap(PVAuthenticationDialog::sharedDialog()->navigationItem().rightBarButtonItem());
    // Refused, it asks again with a new sheet.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }, 5s));
    EXPECT_EQ(empty->username(), "");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic " + crypto::base64Encode(":"));
    // Cancelling the second sheet lets the request report, so teardown finds no sheet left.
    tap(PVAuthenticationDialog::sharedDialog()->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d2.reports() == 1; }, 5s));
}

// Requests through a proxy that wants a login, as the device's proxy
// settings send every request of the program; two servers behind it.
template <test::LoginProxy::Scheme scheme>
class ProxyLoginSheetWith : public ::testing::Test {
protected:
    // Stored proxy logins are removed first, because requests read that session store from their
    // first attempt. The provider sends every URL to the proxy on loopback with no credentials, so
    // each request meets the proxy's challenge.
    void SetUp() override {
        forgetProxyCredentials();
        PVAuthenticationDialog::registerWithRequests();
        PVHTTPRequest::setSystemProxyProvider([port = proxy.port()](const Url&) {
            return std::optional<std::vector<PVHTTPRequest::ProxyEntry>>(
                std::vector<PVHTTPRequest::ProxyEntry>{{kProxyTypeHTTP, "127.0.0.1", port, std::nullopt}});
        });
        window = std::make_shared<UIWindow>(CGRect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        // Each server names itself in its body, so a test can tell which server answered through
        // the proxy.
        for (HttpTestServer* server : {&accounts, &microblog}) {
            server->setHandler([server](const ReceivedRequest&) {
                ScriptedReply a;
                a.body = server->url("/") + " answers";
                return a;
            });
        }
        // What the user taps when they want the servers again.
        refresh = UIButton::buttonWithType(UIButtonType::RoundedRect);
        refresh->setFrame(CGRect{100, 300, 120, 44});
        // onRefresh is read at tap time, so a test assigns it just before tapping.
        refresh->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { onRefresh(); });
        window->addSubview(refresh);
    }
    // Each started request has clearDelegatesAndCancel called on it, because its RecordingDelegate
    // was a local of the test body, which has already returned. The provider is reset so later
    // tests connect directly.
    void TearDown() override {
        PVAuthenticationDialog::dismiss();
        RunLoop::main().runFor(20ms);
        for (auto& r : started) r->clearDelegatesAndCancel();
        PVHTTPRequest::setSystemProxyProvider(nullptr);
        forgetProxyCredentials();
    }
    // Used before and after each test, and in the middle of one when the next request must be
    // challenged again.
    static void forgetProxyCredentials() {
        for (const auto& record : PVHTTPRequest::sessionProxyCredentialsStore())
            PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }

    // keepsCredentials off: as the microblog client sends its requests.
    std::shared_ptr<PVHTTPRequest> start(HttpTestServer& server, RecordingDelegate& delegate, bool keepsCredentials = true) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url("/list")));
        r->setUseSessionPersistence(keepsCredentials);
        r->setDelegate(&delegate);
        r->startAsynchronous();
        // Recorded so TearDown reaches it however the test ended.
        started.push_back(r);
        return r;
    }
    static PVAuthenticationDialog* sheet() { return PVAuthenticationDialog::sharedDialog(); }

    void tapItem(const UIBarButtonItemPtr& item) { ASSERT_TRUE(test::tapBarItem(*window, *item)); }
    // The default password matches the one the proxy was built with. Any other is refused.
    void login(const std::string& password = "pr0xy") {
        test::typeText(*sheet()->usernameField(), "staff");
        test::typeText(*sheet()->passwordField(), password);
        tapItem(sheet()->navigationItem().rightBarButtonItem());
    }
    // Dereferences the optional footer, so a sheet with a footer must be showing.
    std::string footer() { return *sheet()->titleForFooterInSection(*sheet()->tableView(), 0); }

    // Built with the user and password that login types by default, and with the fixture's scheme.
    test::LoginProxy proxy{"staff", "pr0xy", scheme};
    HttpTestServer accounts, microblog;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIButton> refresh;
    std::function<void()> onRefresh;
    std::vector<std::shared_ptr<PVHTTPRequest>> started;
};

using ProxyLoginSheet = ProxyLoginSheetWith<test::LoginProxy::Scheme::Basic>;

// One login, entered while two requests wait, serves both of them and every later request in the
// run.
TEST_F(ProxyLoginSheet, OneLoginAnswersEveryRequestThroughTheProxyAndServesTheRestOfTheRun) {
    RecordingDelegate d1, d2;
    auto toAccounts = start(accounts, d1);
    // This request stores nothing of its server's credentials, yet the same proxy login must
    // answer it.
    auto toMicroblog = start(microblog, d2, false);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sheet() && challenged(d1) && challenged(d2); }, 5s));
    EXPECT_EQ(sheet()->navigationItem().title(), "127.0.0.1");
    EXPECT_EQ(sheet()->navigationItem().prompt(), "Login to this secure proxy server.");
    EXPECT_EQ(sheet()->titleForHeaderInSection(*sheet()->tableView(), 0), proxy.realm());
    login();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1 && d2.reports() == 1; }, 5s));
    EXPECT_EQ(toAccounts->responseString(), accounts.url("/") + " answers");
    EXPECT_EQ(toMicroblog->responseString(), microblog.url("/") + " answers");
    // Drains the request thread and then the main loop, so a late sheet from either request would
    // already be up when sheet() is read.
    ASSERT_TRUE(test::settleRequestThreads());
    EXPECT_FALSE(sheet());

    // Later requests carry the login from the start, also those that keep
    // nothing of their server's credentials.
    const std::size_t challenged = proxy.challenges();
    RecordingDelegate d3, d4;
    // A new challenge after the snapshot would mean one of these requests went out without the
    // proxy login.
    ASSERT_TRUE(runToReport(*PVHTTPRequest::requestWithURL(urlOf(accounts.url("/more"))), d3));
    auto unkept = PVHTTPRequest::requestWithURL(urlOf(microblog.url("/more")));
    unkept->setUseSessionPersistence(false);
    ASSERT_TRUE(runToReport(*unkept, d4));
    EXPECT_EQ(d3.finished + d4.finished, 2);
    // No new challenge: both later requests, including the one without session persistence,
    // carried the login on their first attempt.
    EXPECT_EQ(proxy.challenges(), challenged);
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(proxy.requests().back().authorized);
}

// After a cancel, requests that ask again fail at once with the same error. Only a request started
// by the user brings the sheet back.
TEST_F(ProxyLoginSheet, ACancelAnswersWhatAsksAgainUntilTheUserDoesSomething) {
    RecordingDelegate d1, d2;
    auto first = start(accounts, d1);
    auto second = start(microblog, d2, false);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sheet() && challenged(d1) && challenged(d2); }, 5s));
    // One cancel tap fails both waiting requests.
    tapItem(sheet()->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1 && d2.reports() == 1; }, 5s));
    for (const auto& r : {first, second}) {
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, RequestCancelledErrorType);
    }
    EXPECT_FALSE(sheet());

    // Asked again before the user has done anything (a screen the sheet
    // uncovered fetching again): the same answer, no sheet.
    RecordingDelegate d3;
    auto again = start(accounts, d3);
    // Waiting on either outcome makes a wrongly shown sheet end the wait early instead of running
    // into the timeout.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d3.reports() == 1 || sheet(); }, 5s));
    EXPECT_FALSE(sheet());
    ASSERT_TRUE(again->error());
    EXPECT_EQ(again->error()->code, RequestCancelledErrorType);

    // The user asks for the servers: the sheet again.
    RecordingDelegate d4;
    // Started from the button's touch handler, this request follows a user action, so the cancel
    // no longer answers it and the sheet returns.
    onRefresh = [&] { start(accounts, d4); };
    test::tap(*refresh);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return sheet() != nullptr; }, 5s));
    // Cancelled again so d4 reports and teardown finds no sheet.
    tapItem(sheet()->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d4.reports() == 1; }, 5s));
}

TEST_F(ProxyLoginSheet, ThePasswordGoesInTheClearToAProxyWhateverTheUrl) {
    HttpTestServer::Options tls;
    tls.tls = true;
    HttpTestServer secure(tls);
    // Plain http first, then https, each with a fresh proxy challenge.
    for (HttpTestServer* server : {&accounts, &secure}) {
        SCOPED_TRACE(server->url("/"));
        RecordingDelegate d;
        auto r = start(*server, d);
        ASSERT_TRUE(RunLoop::main().runUntil([] { return sheet() != nullptr; }, 5s));
        // The login goes to the proxy and not to the server, so the clear-text warning shows for
        // the https URL too.
        EXPECT_EQ(footer(), "Password will be sent in the clear.");
        login();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return d.reports() == 1; }, 5s));
        // The next one asks anew.
        forgetProxyCredentials();
        // With the login forgotten and the dialog registered anew, the next server's request meets
        // the proxy's challenge and a sheet again.
        PVAuthenticationDialog::registerWithRequests();
    }
}

// A proxy that wants a Digest login reads it on what it forwards (the whole
// URL) and on the CONNECT of each tunnel (its host and port).
using DigestProxyLoginSheet = ProxyLoginSheetWith<test::LoginProxy::Scheme::Digest>;

TEST_F(DigestProxyLoginSheet, OneLoginThenPlainAndHttpsRequestsAllPass) {
    HttpTestServer::Options tls;
    tls.tls = true;
    HttpTestServer secure(tls), otherSecure(tls);
    for (HttpTestServer* server : {&secure, &otherSecure}) {
        server->setHandler([server](const ReceivedRequest&) {
            ScriptedReply a;
            a.body = server->url("/") + " answers";
            return a;
        });
    }
    // Leaves the request unstarted, so the caller can set a delegate directly or through
    // runToReport. Certificate validation is off so the TLS servers are accepted.
    const auto fetch = [&](HttpTestServer& server) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url("/list")));
        r->setValidatesSecureCertificate(false);
        started.push_back(r);
        return r;
    };
    RecordingDelegate first;
    auto r = fetch(secure);
    r->setDelegate(&first);
    r->startAsynchronous();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return sheet() != nullptr; }, 5s));
    login();
    // Waiting for either the report or a new sheet turns a refused Digest answer into the failure
    // message below instead of a timeout.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first.reports() == 1 || sheet(); }, 5s));
    ASSERT_EQ(first.finished, 1) << (r->error() ? r->error()->localizedDescription() : "another sheet");
    EXPECT_EQ(r->responseString(), secure.url("/") + " answers");

    // Plain and https, each on a connection of its own: no sheet, no refusal.
    for (HttpTestServer* server : {&accounts, &otherSecure, &microblog}) {
        SCOPED_TRACE(server->url("/"));
        RecordingDelegate d;
        auto next = fetch(*server);
        // Each server gets a new request on its own connection, so each CONNECT or forwarded URL
        // needs a fresh Digest answer built from the one login.
        ASSERT_TRUE(runToReport(*next, d));
        EXPECT_EQ(next->responseString(), server->url("/") + " answers");
        EXPECT_FALSE(sheet());
    }
    // One challenge in the whole run and no refusal: every later request carried an answer the
    // proxy accepted without asking again.
    EXPECT_EQ(proxy.challenges(), 1u);
    EXPECT_EQ(proxy.refusals(), 0u);
}

TEST_F(DigestProxyLoginSheet, AWrongLoginIsRefusedOnceAndTheSheetAsksOnce) {
    HttpTestServer::Options tls;
    tls.tls = true;
    HttpTestServer secure(tls);
    secure.setHandler([](const ReceivedRequest&) {
        ScriptedReply a;
        a.body = "secure answers";
        return a;
    });
    RecordingDelegate d1, d2;
    auto toSecure = PVHTTPRequest::requestWithURL(urlOf(secure.url("/list")));
    toSecure->setValidatesSecureCertificate(false);
    toSecure->setDelegate(&d1);
    toSecure->startAsynchronous();
    started.push_back(toSecure);
    auto toAccounts = start(accounts, d2);
    // One https tunnel and one plain request are both waiting when the wrong password goes in.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sheet() && challenged(d1) && challenged(d2); }, 5s));
    login("wrong");
    // The refusal brings up a new sheet instead of failing the requests.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return sheet() != nullptr; }, 5s));
    ASSERT_TRUE(test::settleRequestThreads());
    // The wrong login was refused once, not once per waiting request. The dialog reports no
    // waiting requests while the new sheet shows.
    EXPECT_EQ(proxy.refusals(), 1u);
    EXPECT_EQ(PVAuthenticationDialog::waitingRequestCount(), 0u);
    login();
    // If a third sheet appears instead of both reports, the wait ends and the sheet check below
    // fails.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return (d1.reports() == 1 && d2.reports() == 1) || sheet(); }, 5s));
    EXPECT_FALSE(sheet());
    EXPECT_EQ(toSecure->responseString(), "secure answers");
    EXPECT_EQ(toAccounts->responseString(), accounts.url("/") + " answers");
    // Still one refusal: the right login passed on its first use for both requests.
    EXPECT_EQ(proxy.refusals(), 1u);
}

}  // namespace
}  // namespace pv
