// Notifications delivered to the program's socket, and the service that
// registers for them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "core/log.h"
#include "core/run_loop.h"
#include "platform/services/push/device_token.h"
#include "platform/services/push/push_client.h"
#include "platform/services/push/push_listener.h"
#include "platform/services/push/push_registry.h"
#include "platform/services/push/remote_notification_service.h"
#include "support/temp_home.h"

namespace pv::push {
namespace {

// Each test points PARLAVOX_PUSH_DIR at a registry folder inside its temporary home and collects
// log lines in logged_; TearDown clears both so no later test writes into this one's vector or
// folder.
class PushListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PARLAVOX_PUSH_DIR", (home_.path() / "registry").c_str(), 1);
        log::setSink([this](log::Level, std::string_view m) { logged_.emplace_back(m); });
    }
    void TearDown() override {
        log::setSink({});
        ::unsetenv("PARLAVOX_PUSH_DIR");
    }

    // Sends from another thread while the main loop serves the socket.
    Delivery send(const std::filesystem::path& socket, const std::string& payload) {
        // deliver blocks until the listener answers, and the listener only answers while the main
        // loop runs, so it runs on another thread as this one turns the loop; the lambda copies
        // socket and payload.
        auto pending = std::async(std::launch::async, [=] { return deliver(socket, payload); });
        // A zero wait_for polls the future without blocking the loop; runUntil's result is
        // ignored, so after a timeout get() simply waits.
        RunLoop::main().runUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 std::chrono::seconds(30));
        return pending.get();
    }

    std::filesystem::path socketPath() const { return home_.path() / "push.sock"; }

    test::TempHome home_;
    std::vector<std::string> logged_;
};

TEST_F(PushListenerTest, HandsOverValidPayloadsAndRefusesMalformedOnesWithALogLine) {
    std::vector<Value> received;
    PushListener listener(RunLoop::main(), socketPath(), [&](const Value& p) { received.push_back(p); });
    ASSERT_TRUE(listener.open());
    struct stat st {};
    ASSERT_EQ(::stat(socketPath().c_str(), &st), 0);
    // Only permission bits are compared: 0600 lets no other user connect.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto ok = send(socketPath(), R"({"aps":{"badge":3},"pn_type":"PN_TYPE_MISSED"})");
    EXPECT_TRUE(ok.delivered) << ok.answer;
    // The callback must already have run by the time send has the answer.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["aps"]["badge"].toInt64(), 3);

    const auto bad = send(socketPath(), "not json");
    EXPECT_FALSE(bad.delivered);
    EXPECT_EQ(bad.answer, "ERR payload is not JSON");
    EXPECT_EQ(received.size(), 1u);
    ASSERT_FALSE(logged_.empty());
    EXPECT_EQ(logged_.back(), "remote notification refused: payload is not JSON");

    // 10000 bytes of alert is far past the 4096-byte cap named in the answer.
    const auto huge = send(socketPath(), "{\"aps\":{\"alert\":\"" + std::string(10000, 'x') + "\"}}");
    EXPECT_EQ(huge.answer, "ERR payload larger than 4096 bytes");
}

TEST_F(PushListenerTest, OneProgramPerSocketAndAStaleSocketIsTakenOver) {
    PushListener first(RunLoop::main(), socketPath(), nullptr);
    ASSERT_TRUE(first.open());
    PushListener second(RunLoop::main(), socketPath(), nullptr);
    std::string why;
    // The first listener still serves the path, so the second is refused with a reason naming
    // another program.
    EXPECT_FALSE(second.open(&why));
    EXPECT_NE(why.find("another program"), std::string::npos) << why;

    // The first one ended without cleaning up: its socket file stays behind.
    first.close();
    // After close the path is either gone or still a socket; either way nobody listens there.
    ASSERT_TRUE(std::filesystem::exists(socketPath()) == false || std::filesystem::is_socket(socketPath()));
    PushListener third(RunLoop::main(), socketPath(), nullptr);
    EXPECT_TRUE(third.open(&why)) << why;
}

TEST_F(PushListenerTest, NothingIsDeliveredToAProgramThatIsNotThere) {
    // No listener exists and no loop runs: deliver fails on its own with a not-reachable answer.
    const auto d = deliver(socketPath(), "{}");
    EXPECT_FALSE(d.delivered);
    EXPECT_NE(d.answer.find("not reachable"), std::string::npos) << d.answer;
}

TEST_F(PushListenerTest, TheServiceRegistersTheTokenAndReceivesThroughTheRegistry) {
    RemoteNotificationService service(RunLoop::main());
    std::optional<Data> token;
    std::vector<Value> received;
    // The three callbacks are, in order, for the token, an error and a payload; none is given for
    // errors here.
    service.registerDevice({[&](const Data& t) { token = t; }, nullptr, [&](const Value& p) { received.push_back(p); }});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return token.has_value(); }, std::chrono::seconds(10)));
    // The callback gets the token as 32 bytes, while service.token() holds the same token as
    // deviceToken() stores it.
    EXPECT_EQ(token->size(), 32u);
    ASSERT_TRUE(service.token());
    EXPECT_EQ(service.token(), deviceToken());

    // The service published its socket under its token, which is how a sender finds it.
    const auto socket = lookup(*service.token());
    ASSERT_TRUE(socket);
    EXPECT_TRUE(send(*socket, R"({"aps":{"badge":1}})").delivered);
    EXPECT_EQ(received.size(), 1u);

    service.unregister();
    EXPECT_FALSE(lookup(deviceToken().value()));
}

// As a push service holds a notification for a phone that is off: sent to
// a token whose program is not running, it arrives when the program starts.
TEST_F(PushListenerTest, ANotificationForAProgramThatIsNotRunningArrivesWhenItStarts) {
    const auto token = deviceToken();
    ASSERT_TRUE(token);
    const std::string missed = R"({"aps":{"badge":1},"pn_type":"PN_TYPE_MISSED"})";
    // A program that ended without withdrawing its token, then none at all.
    ASSERT_TRUE(publish(*token, home_.path() / "gone.sock"));
    // Round 0 starts from the stale entry for gone.sock, round 1 from what the round-0 service
    // left when destroyed; both times the notification must be kept.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Delivery d = deliverToToken(*token, missed);
        EXPECT_FALSE(d.delivered);
        EXPECT_TRUE(d.kept) << d.answer;
        // A malformed payload is refused rather than kept in its place.
        d = deliverToToken(*token, "not json");
        EXPECT_FALSE(d.kept);
        // rfind at position 0 is a starts-with test for the ERR prefix.
        EXPECT_EQ(d.answer.rfind("ERR ", 0), 0u) << d.answer;

        // Starting the service takes the kept notification; the token callback must have fired
        // before it is handed over.
        RemoteNotificationService service(RunLoop::main());
        bool registered = false;
        std::vector<Value> received;
        service.registerDevice({[&](const Data&) { registered = true; }, nullptr, [&](const Value& p) {
                                    EXPECT_TRUE(registered) << "the token comes first";
                                    received.push_back(p);
                                }});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !received.empty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(received[0]["pn_type"].string(), "PN_TYPE_MISSED");

        // Taken once; while the program runs, the next one is delivered.
        auto pending = std::async(std::launch::async, [&] { return deliverToToken(*token, missed); });
        RunLoop::main().runUntil(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(30));
        d = pending.get();
        EXPECT_TRUE(d.delivered) << d.answer;
        EXPECT_FALSE(d.kept);
        RunLoop::main().runUntil([&] { return received.size() == 2; }, std::chrono::seconds(10));
        EXPECT_EQ(received.size(), 2u);
    }
    // Each kept notification was taken exactly once, so nothing is left for the token.
    EXPECT_FALSE(takeKept(*token));
}

TEST_F(PushListenerTest, TheServiceReportsAFailureLater) {
    // A registry folder others could write to is refused.
    ::mkdir((home_.path() / "registry").c_str(), 0777);
    ::chmod((home_.path() / "registry").c_str(), 0777);
    // The registry folder is world-writable, chmod giving the exact mode whatever the umask, so
    // registration must fail.
    RemoteNotificationService service(RunLoop::main());
    std::optional<Error> failure;
    service.registerDevice({nullptr, [&](const Error& e) { failure = e; }, nullptr});
    // The failure is reported through the loop, not from inside registerDevice.
    EXPECT_FALSE(failure) << "answers come from the loop, not from the call";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return failure.has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(failure->domain, kRemoteNotificationErrorDomain);
    EXPECT_FALSE(service.token());
}

}  // namespace
}  // namespace pv::push
