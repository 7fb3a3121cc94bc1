#include "http_ui/authentication_dialog.h"

#include <gtest/gtest.h>

#include "core/crypto.h"
#include "support/ui/ui_driver.h"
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

class AuthenticationDialog : public ::testing::Test {
protected:
    void SetUp() override {
        PVHTTPRequest::clearSession();
        PVAuthenticationDialog::registerWithRequests();
        window = std::make_shared<UIWindow>(CGRect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        server.setHandler([](const ReceivedRequest& r) {
            ScriptedReply a;
            if (r.header("Authorization") != "Basic " + crypto::base64Encode("user:secret")) {
                a.status = 401;
                a.headers = {{"WWW-Authenticate", "Basic realm=\"members\""}};
            } else {
                a.body = "welcome";
            }
            return a;
        });
    }
    void TearDown() override {
        PVAuthenticationDialog::dismiss();
        RunLoop::main().runFor(20ms);
        PVHTTPRequest::clearSession();
    }

    std::shared_ptr<PVHTTPRequest> start(RecordingDelegate& delegate) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url("/private")));
        r->setShouldPresentAuthenticationDialog(true);
        r->setDelegate(&delegate);
        r->startAsynchronous();
        return r;
    }

    void tap(const UIBarButtonItemPtr& item) { ASSERT_TRUE(test::tapBarItem(*window, *item)); }

    std::shared_ptr<UIWindow> window;
    HttpTestServer server;
};

TEST_F(AuthenticationDialog, OneSheetAnswersEveryRequestForTheSameServer) {
    RecordingDelegate d1, d2;
    auto first = start(d1);
    auto second = start(d2);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return PVAuthenticationDialog::sharedDialog() && PVAuthenticationDialog::waitingRequestCount() == 1; }, 5s));
    PVAuthenticationDialog* sheet = PVAuthenticationDialog::sharedDialog();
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
    tap(sheet->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1 && d2.reports() == 1; }, 5s));
    EXPECT_EQ(first->responseString(), "welcome");
    EXPECT_EQ(second->responseString(), "welcome");
    EXPECT_FALSE(PVAuthenticationDialog::sharedDialog());
}

TEST_F(AuthenticationDialog, CancelFailsTheRequestAndEmptyLoginRetriesWithEmptyCredentials) {
    RecordingDelegate d1;
    auto cancelled = start(d1);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }, 5s));
    tap(PVAuthenticationDialog::sharedDialog()->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d1.reports() == 1; }, 5s));
    EXPECT_EQ(cancelled->error()->code, 3);

    RecordingDelegate d2;
    auto empty = start(d2);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }, 5s));
    tap(PVAuthenticationDialog::sharedDialog()->navigationItem().rightBarButtonItem());
    // Refused, it asks again with a new sheet.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }, 5s));
    EXPECT_EQ(empty->username(), "");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic " + crypto::base64Encode(":"));
    tap(PVAuthenticationDialog::sharedDialog()->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d2.reports() == 1; }, 5s));
}

}  // namespace
}  // namespace pv
