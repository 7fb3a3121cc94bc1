// The whole local service: two users sign up, their lines register through
// the relay with Kamailio, their chat clients see each other on Prosody, a
// call the callee's phone never saw becomes a missed call that is pushed to
// the callee's device, and one it rang for or answered does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "chat/client/chtclt.h"
#include "form_post.h"
#include "json/string_json_parsing.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/local_service/local_accounts.h"
#include "peers/local_service/local_service.h"
#include "peers/prosody/prosody_server.h"
#include "peers/sip_peer/sip_peer.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "platform/services/push/push_listener.h"
#include "platform/services/push/push_registry.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace pv::test {
namespace {

// The call-state numbers given to waitForCallState; the caller's log lines carry the same numbers
// between spaces, so " 5 " marks a confirmed call and " 6 " an ended one, as in " 6 480 ".
constexpr int kIncoming = 2, kConfirmed = 5, kDisconnected = 6;

class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here starts the whole service, which needs both servers.
        if (!KamailioServer::available() || !ProsodyServer::available()) GTEST_SKIP() << "kamailio or prosody missing";
        // The push registry of this test only.
        ::chmod(registry_.path().c_str(), 0700);
        ::setenv("PARLAVOX_PUSH_DIR", registry_.path().c_str(), 1);
        // The service starts only after PARLAVOX_PUSH_DIR points at this test's registry, so it
        // looks up devices there.
        startService();
    }

    // The registry folder itself goes with registry_; only the environment variable has to be
    // undone here.
    void TearDown() override { ::unsetenv("PARLAVOX_PUSH_DIR"); }

    // Where the service keeps its data; nothing is kept when empty.
    virtual std::filesystem::path dataDirectory() const { return {}; }

    // Used by SetUp and again for a restart. The new service is built before the old pointer is
    // released, so a restart must call stop() on the old one first, as the restart test does.
    void startService() {
        LocalServiceOptions options;
        options.pushRegistry = registry_.path();
        options.dataDirectory = dataDirectory();
        service_ = std::make_unique<LocalService>(options);
        std::string error;
        ASSERT_TRUE(service_->start(&error)) << error;
    }

    // A reply that is not JSON comes back as a string Value, so an error page shows up in the
    // failing assertion's debugDescription.
    Value post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
        const auto reply = postForm(service_->accountServer(), path, fields);
        return JSONValue(reply.body).value_or(Value(reply.body));
    }

    // Signing up takes two requests: get_code signed with the MD5 of "key:mobile:secret", then
    // verify_and_bind with the code the service recorded for that number. Without a recorded code
    // an empty code is sent and the second reply is the service's refusal. The returned Value is
    // the second reply, whose line_number, line_password, kv_id and check_token the tests use.
    Value signUp(const std::string& mobile, const std::string& deviceToken) {
        post("/auth/get_code", {{"app_key", AccountServerDouble::kAppKey},
                                {"login_account", mobile},
                                {"signature", AccountServerDouble::md5Hex(std::string(AccountServerDouble::kAppKey) +
                                                                          ":" + mobile + ":" +
                                                                          AccountServerDouble::kAppSecret)}});
        return post("/auth/verify_and_bind", {{"login_account", mobile},
                                              {"auth_code", service_->lastCode(mobile).value_or("")},
                                              {"device_token", deviceToken}});
    }

    // Registers a SIP peer at the service's call manager with the user's line number and password;
    // with autoAnswer the peer answers incoming calls by itself.
    std::unique_ptr<SipPeer> phone(const Value& user, bool autoAnswer = false) {
        return std::make_unique<SipPeer>(SipPeer::Options::registeredAt(service_->callManager(), user["line_number"].string(),
                                                                       user["line_password"].string(), autoAnswer));
    }

    TempHome registry_;
    std::unique_ptr<LocalService> service_;
};

// A device's end of pushes, on a loop of its own thread.
class Device {
public:
    // The callback runs on the loop's thread while the test waits on its own, so every change to
    // payloads_ happens under mutex_ and wakes the waiters.
    explicit Device(const std::filesystem::path& dir)
        : listener_(loop_, dir / "push.sock", [this](const Value& payload) {
              std::lock_guard lock(mutex_);
              payloads_.push_back(payload);
              changed_.notify_all();
          }) {
        EXPECT_TRUE(listener_.open());
        // The device's token is bound to the listener's socket in the push registry only after the
        // listener is open, and the loop thread starts last.
        EXPECT_TRUE(push::publish(token, listener_.socket()));
        thread_ = std::thread([this] { loop_.run(); });
    }
    // The loop is stopped and its thread joined here, before the listener and the other members
    // are destroyed.
    ~Device() {
        loop_.stop();
        thread_.join();
    }
    // Returns the first payload ever received without removing it, so later calls return the same
    // one; std::nullopt after the timeout if none came.
    std::optional<Value> waitForPayload(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !payloads_.empty(); })) return std::nullopt;
        return payloads_.front();
    }

    // Bob signs up with this token, which ties his pushes to this device.
    const std::string token = std::string(64, 'b');

private:
    // loop_ is declared before listener_, which is built with a reference to it, so the loop
    // exists first.
    RunLoop loop_;
    push::PushListener listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Value> payloads_;
    std::thread thread_;
};

TEST_F(LocalServiceTest, ACallThePhoneNeverSawIsPushedAsAMissedCallAndOneItRangOrAnsweredIsNot) {
    TempHome bobsHome;
    Device bobsDevice(bobsHome.path());
    // Alice's token has no device listening, so nothing pushed to her could be observed.
    const Value alice = signUp("13800000001", std::string(64, 'a'));
    const Value bob = signUp("13800000002", bobsDevice.token);
    ASSERT_TRUE(bob.isDictionary()) << bob.debugDescription();

    auto a = phone(alice);
    // Registration must succeed before any dial; the service's diagnostics are printed on failure.
    ASSERT_TRUE(a->waitForPrefix("reg 200")) << a->log() << service_->diagnostics();
    // The caller's n-th end of a call (earlier lines count too).
    const auto nthEnd = [&](int n) {
        int seen = 0;
        return a->waitFor([&](const std::string& l) { return l.find(" 6 ") != std::string::npos && ++seen == n; });
    };

    // Bob's phone is off: the call, to his mobile number, is kept and pushed.
    a->send("dial 13800000002");
    // The first call ends with no registration for Bob, so the end line must carry 480.
    const auto ended = nthEnd(1);
    ASSERT_TRUE(ended) << a->log();
    EXPECT_NE(ended->find(" 6 480 "), std::string::npos) << *ended;
    const auto payload = bobsDevice.waitForPayload();
    ASSERT_TRUE(payload) << service_->diagnostics();
    // The push names the call as missed and sets the badge to 1.
    EXPECT_EQ((*payload)["pn_type"].string(), "PN_TYPE_MISSED");
    EXPECT_EQ((*payload)["aps"]["badge"].toInt64(), 1);
    // The service must also count the push as sent before its missed-call record is read.
    ASSERT_TRUE(service_->waitForPushes(1, std::chrono::seconds(30)));
    // The missed-call list is read with Bob's own kv_id and check_token and must hold exactly this
    // one call, with Alice's line as the caller.
    const Value missed = post("/callrecord/missed_call_list", {{"kv_id", std::to_string(bob["kv_id"].toInt64())},
                                                               {"version", "1.3"},
                                                               {"check_token", bob["check_token"].string()}});
    ASSERT_EQ(missed.array().size(), 1u) << missed.debugDescription();
    EXPECT_EQ(missed[0]["caller_line_number"].string(), alice["line_number"].string());

    // Rang, and given up: Bob's phone logged it itself.
    auto b = phone(bob);
    // A new phone for Bob, not answering by itself, so this call can only ring.
    ASSERT_TRUE(b->waitForPrefix("reg 200")) << b->log() << service_->diagnostics();
    a->send("dial " + bob["line_number"].string());
    ASSERT_TRUE(b->waitForCallState(kIncoming)) << b->log();
    // Waiting for the 180 on the caller's side makes sure the ringing passed the relay before the
    // hangup; otherwise this would be a call the phone never saw.
    ASSERT_TRUE(a->waitFor([](const std::string& l) { return l.find(" 3 180 ") != std::string::npos; })) << a->log();
    a->send("hangup");
    ASSERT_TRUE(b->waitForCallState(kDisconnected)) << b->log();
    // The caller's second end line; the first came from the unregistered call.
    ASSERT_TRUE(nthEnd(2)) << a->log();
    // Bob's ringing-only phone quits before the auto-answering one takes its place.
    b->send("quit");

    // Answered: the final answer passed the relay before the caller confirmed.
    b = phone(bob, /*autoAnswer=*/true);
    ASSERT_TRUE(b->waitForPrefix("reg 200")) << b->log();
    a->send("dial " + bob["line_number"].string());
    // The caller must reach the confirmed state, which only happens after Bob's phone sent its
    // final answer.
    ASSERT_TRUE(a->waitFor([](const std::string& l) { return l.find(" 5 ") != std::string::npos; }))
        << a->log() << service_->diagnostics();
    a->send("hangup");
    ASSERT_TRUE(nthEnd(3)) << a->log();
    // Still the single push from the first call: neither the rung call nor the answered one
    // produced another.
    EXPECT_EQ(service_->pushes().size(), 1u);
}

TEST_F(LocalServiceTest, TheProgramsSettingsNameEveryServer) {
    // The settings must name the same addresses the service reports through its own accessors.
    const Dictionary settings = service_->programSettings();
    EXPECT_EQ(settings["accountServer"].string(), service_->accountServer());
    EXPECT_EQ(settings["cmServer"].string(), service_->callManager());
    EXPECT_EQ(settings["chatServerPort"].string(), std::to_string(service_->chatPort()));
    // No STUN server is offered, so the value is empty.
    EXPECT_EQ(settings["stunServer"].string(), "");
    // The microblog service answers there (an unsigned request is refused).
    EXPECT_EQ(postForm(settings["microblogServer"].string(), "/oauth/request_token", {}).status / 100, 4);
    // The double is plain HTTP: the program must be told that it may sign over it.
    EXPECT_EQ(settings["microblogAllowPlainHTTP"].string(), "YES");
}

TEST_F(LocalServiceTest, SignedUpUsersSeeEachOtherOnTheChatServer) {
    TempHome home;
    // UserDefaults is reset here, with this test's home in place, and again at the end, so the
    // chat clients' defaults do not reach other tests.
    UserDefaults::resetStandard();
    const Value alice = signUp("13800000001", std::string(64, 'a'));
    const Value bob = signUp("13800000002", std::string(64, 'b'));
    ChtcltConfiguration config;
    config.chatServerHost = service_->chatHost();
    config.chatServerPort = service_->chatPort();
    config.trustedCertificatesFile = service_->chatCertificate().string();
    // The certificate is checked against the name localhost rather than against chatHost.
    config.tlsPeerName = "localhost";
    auto address = [&](const Value& user) {
        // A chat address is "kv_id@host:5222/resource", the port in the address fixed at 5222
        // while the connection uses the configured port.
        return std::to_string(user["kv_id"].toInt64()) + "@" + service_->chatHost() + ":5222/mobile.ios.parlavox.7";
    };
    std::vector<Dictionary> presences;
    int open = 0;
    auto& center = NotificationCenter::defaultCenter();
    auto presenceToken = center.addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                            [&](const Notification& n) { presences.push_back(n.userInfo.dictionary()); });
    auto connectToken = center.addObserver(PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr, [&](const Notification& n) {
        // A connect is counted only when the chat server flag is present as a number and true.
        if (n.userInfo[PN_SERVER_CONNECT_CHATSVR].isNumber() && n.userInfo[PN_SERVER_CONNECT_CHATSVR].boolean()) ++open;
    });

    Chtclt aliceClient(config), bobClient(config);
    aliceClient.initWithAcount(address(alice), alice["check_token"].string());
    // Alice is connected before Bob starts, so each presence seen later belongs to Bob's arrival
    // or Alice's answer to it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return open == 1; }, std::chrono::seconds(30)));
    bobClient.initWithAcount(address(bob), bob["check_token"].string());
    // A presence counts only if fromUsr is the sender's kv_id, toStr begins with the receiver's
    // kv_id followed by "@", and isOnline is true.
    auto sawOnline = [&](const Value& from, const Value& to) {
        for (const auto& p : presences)
            if (p["fromUsr"].isString() && p["fromUsr"].string() == std::to_string(from["kv_id"].toInt64()) &&
                p["toStr"].isString() && p["toStr"].string().rfind(std::to_string(to["kv_id"].toInt64()) + "@", 0) == 0 &&
                p["isOnline"].boolean())
                return true;
        return false;
    };
    // Both directions must be seen, Bob online to Alice and Alice online to Bob.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return sawOnline(bob, alice) && sawOnline(alice, bob); },
                                         std::chrono::seconds(30)))
        << service_->diagnostics();
    UserDefaults::resetStandard();
}

TEST_F(LocalServiceTest, AFriendListChangedByAnotherUserReachesThePhoneThroughTheChatServer) {
    TempHome home;
    UserDefaults::resetStandard();
    const Value alice = signUp("13800000001", std::string(64, 'a'));
    ChtcltConfiguration config;
    config.chatServerHost = service_->chatHost();
    config.chatServerPort = service_->chatPort();
    config.trustedCertificatesFile = service_->chatCertificate().string();
    config.tlsPeerName = "localhost";
    std::vector<Dictionary> messages;
    bool available = false;
    auto& center = NotificationCenter::defaultCenter();
    auto messageToken = center.addObserver(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                           [&](const Notification& n) { messages.push_back(n.userInfo.dictionary()); });
    // The server delivers messages once the phone is available: its own presence comes back.
    auto presenceToken = center.addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr, [&](const Notification& n) {
        // Alice's own presence coming back marks the client as available; once set, the flag stays
        // true.
        available = available || n.userInfo["fromUsr"] == Value(std::to_string(alice["kv_id"].toInt64()));
    });
    Chtclt client(config);
    client.initWithAcount(std::to_string(alice["kv_id"].toInt64()) + "@" + service_->chatHost() + ":5222/mobile.ios.parlavox.7",
                          alice["check_token"].string());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return available; }, std::chrono::seconds(30)))
        << service_->diagnostics();

    // Alice's address book holds Bob's number before Bob uses the service.
    const std::string update = "[{\"action\":\"added\",\"weibo_type\":\"addr\",\"weibo_uid\":\"" +
                               LocalAccounts::phoneKey("13800000002") + "\",\"person_info\":{\"screen_name\":\"Bob\"}}]";
    // The update adds Bob's phone key as an addr friend of Alice, filed under the weibo_uid of her
    // first bound account.
    post("/friend/update_friends", {{"kv_id", std::to_string(alice["kv_id"].toInt64())},
                                    {"version", "1.3"},
                                    {"check_token", alice["check_token"].string()},
                                    {"weibo_type", "addr"},
                                    {"weibo_uid", alice["bound_accounts"][0]["weibo_uid"].string()},
                                    {"update_friends", update}});
    // Bob signing up is what must turn the address-book entry into a friend-list change that the
    // chat server delivers to Alice's client as a message.
    signUp("13800000002", std::string(64, 'b'));
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            // Any message carrying a friends_update_addr string counts.
            for (const auto& m : messages)
                if (m["friends_update_addr"].isString()) return true;
            return false;
        },
        std::chrono::seconds(30)))
        << service_->diagnostics();
    UserDefaults::resetStandard();
}

// A service that keeps its data in a folder, as ./run.sh's does.
class KeptLocalService : public LocalServiceTest {
protected:
    // The data folder lives inside data_, which this fixture owns.
    std::filesystem::path dataDirectory() const override { return data_.path() / "local-service"; }
    // The service ends before its folder goes.
    void TearDown() override {
        // service_ belongs to the base class and is destroyed after data_, a member of this class;
        // resetting it here makes the service end while its folder still exists.
        service_.reset();
        LocalServiceTest::TearDown();
    }

    TempHome data_;
};

TEST_F(KeptLocalService, APhoneRegisteredBeforeARestartRingsAtOnceAfterIt) {
    const Value alice = signUp("13800000001", std::string(64, 'a'));
    const Value bob = signUp("13800000002", std::string(64, 'b'));
    auto a = phone(alice);
    auto b = phone(bob);
    // Both phones register with the first service before it stops.
    ASSERT_TRUE(a->waitForPrefix("reg 200")) << a->log() << service_->diagnostics();
    ASSERT_TRUE(b->waitForPrefix("reg 200")) << b->log() << service_->diagnostics();

    service_->stop();
    // The restarted service reads the same data folder, where the registrations were kept.
    startService();

    a->send("dial " + bob["line_number"].string());
    // Bob's phone must ring without registering again, only through what the restarted service
    // kept.
    ASSERT_TRUE(b->waitForCallState(kIncoming)) << a->log() << b->log() << service_->diagnostics();
    // Through the registration made before the restart: the phone did not register again.
    EXPECT_EQ(std::count_if(b->events().begin(), b->events().end(),
                            [](const std::string& l) { return l.rfind("reg ", 0) == 0; }),
              1);
    a->send("hangup");
    // The call must also end cleanly on Bob's side after the restart.
    EXPECT_TRUE(b->waitForCallState(kDisconnected)) << b->log();
}

}  // namespace
}  // namespace pv::test
