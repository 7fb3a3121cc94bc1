// The application delegate's side of remote notifications on a desktop:
// registering yields a device token, and payloads sent to the program's
// socket reach the delegate on the main loop; malformed ones do not.
#include <gtest/gtest.h>

#include <future>

#include "core/run_loop.h"
#include "platform/services/push/push_client.h"
#include "platform/services/push/remote_notification_service.h"
#include "ui/services/application.h"
#include "support/temp_home.h"

namespace pv {
namespace {

// Records each callback so the tests can poll the main loop for it. The receive callback also
// fails the test if it is ever called off the main thread.
struct Delegate : UIApplicationDelegate {
    void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& t) override { token = t; }
    void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& e) override { error = e; }
    void didReceiveRemoteNotification(UIApplication&, const Value& info) override {
        EXPECT_TRUE(RunLoop::isMainThread());
        received.push_back(info);
    }
    std::optional<Data> token;
    std::optional<Error> error;
    std::vector<Value> received;
};

class RemoteNotifications : public ::testing::Test {
protected:
    // The push directory is set under the temporary home before the service is created. The shared
    // application is reset first, so a delegate or service left by an earlier test is gone.
    void SetUp() override {
        ::setenv("PARLAVOX_PUSH_DIR", (home_.path() / "registry").c_str(), 1);
        app().reset();
        app().setDelegate(&delegate_);
        app().setRemoteNotificationService(std::make_shared<push::RemoteNotificationService>(RunLoop::main()));
    }
    // The application is reset while PARLAVOX_PUSH_DIR still points at this test's home; the
    // variable is cleared only after that.
    void TearDown() override {
        app().reset();
        ::unsetenv("PARLAVOX_PUSH_DIR");
    }
    static UIApplication& app() { return UIApplication::sharedApplication(); }

    // Delivers from a worker thread while the main loop keeps turning. The delegate is called on
    // the main loop, so waiting with get() alone would leave the delivery unanswered. The wait is
    // capped at 30 seconds.
    push::Delivery send(const std::string& payload) {
        auto pending = std::async(std::launch::async, [=] {
            return push::deliver(push::RemoteNotificationService::socketPath(), payload);
        });
        RunLoop::main().runUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 std::chrono::seconds(30));
        return pending.get();
    }

    test::TempHome home_;
    Delegate delegate_;
};

TEST_F(RemoteNotifications, RegisteringGivesATokenAndPayloadsReachTheDelegate) {
    app().registerForRemoteNotificationTypes(UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound |
                                             UIRemoteNotificationTypeAlert);
    // The three types together read back as 7.
    EXPECT_EQ(app().enabledRemoteNotificationTypes(), 7u);
    // The token arrives later, on the main loop. It is not returned by the registering call.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate_.token.has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(delegate_.token->size(), 32u);

    EXPECT_TRUE(send(R"({"aps":{"badge":3,"alert":"x"},"pn_type":"PN_TYPE_MISSED"})").delivered);
    // A payload without "aps" is refused and never reaches the delegate, so exactly one payload is
    // recorded.
    EXPECT_FALSE(send(R"({"pn_type":"PN_TYPE_MISSED"})").delivered);
    ASSERT_EQ(delegate_.received.size(), 1u);
    EXPECT_EQ(delegate_.received[0]["pn_type"].string(), "PN_TYPE_MISSED");
    EXPECT_EQ(delegate_.received[0]["aps"]["badge"].toInt64(), 3);
}

TEST_F(RemoteNotifications, ASecondProgramOnTheSameHomeIsToldItCannotReceive) {
    // Another listener takes the socket path first; it needs the socket's folder to exist before
    // it can open. Registering then fails with an error in the push error domain, and no token is
    // given.
    push::PushListener other(RunLoop::main(), push::RemoteNotificationService::socketPath(), nullptr);
    std::filesystem::create_directories(push::RemoteNotificationService::socketPath().parent_path());
    ASSERT_TRUE(other.open());
    app().registerForRemoteNotificationTypes(7);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate_.error.has_value(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(delegate_.token);
    EXPECT_EQ(delegate_.error->domain, push::kRemoteNotificationErrorDomain);
}

}  // namespace
}  // namespace pv
