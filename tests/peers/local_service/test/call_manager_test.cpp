// Kamailio behind the NAT relay as the call manager: lines register with
// digest authentication and call each other through the relay, each phone
// a softphone process of its own speaking the compressed transport.
#include <gtest/gtest.h>

#include <sstream>

#include "peers/kamailio/kamailio_server.h"
#include "peers/sip_peer/sip_peer.h"
#include "peers/sip_relay/sip_nat_relay.h"

namespace pv::test {
namespace {

constexpr int kIncoming = 2, kConfirmed = 5, kDisconnected = 6;

class CallManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!KamailioServer::available()) GTEST_SKIP() << "kamailio is not installed";
        kamailio_ = std::make_unique<KamailioServer>(relay_.phoneSidePort());
        kamailio_->addLine("8001001", "secret-a");
        ASSERT_TRUE(kamailio_->start()) << kamailio_->log();
        relay_.setServerPort(kamailio_->port());
    }

    std::string callManager() const { return "127.0.0.1:" + std::to_string(relay_.phoneSidePort()); }

    std::unique_ptr<SipPeer> phone(const std::string& line, const std::string& password, bool autoAnswer = false) {
        return std::make_unique<SipPeer>(SipPeer::Options::registeredAt(callManager(), line, password, autoAnswer));
    }

    // The status of a call's last state line, e.g. "call 0 6 410 0 " → 410.
    static int statusOf(const std::string& line) {
        std::istringstream words(line);
        std::string kind;
        int id, state, status = -1;
        words >> kind >> id >> state >> status;
        return status;
    }

    SipNatRelay relay_;
    std::unique_ptr<KamailioServer> kamailio_;
};

TEST_F(CallManager, TwoLinesRegisterThroughTheRelayAndCallEachOther) {
    // A line issued while Kamailio runs.
    ASSERT_TRUE(kamailio_->addLine("8001002", "secret-b"));
    auto a = phone("8001001", "secret-a");
    auto b = phone("8001002", "secret-b", /*autoAnswer=*/true);
    ASSERT_TRUE(a->waitForPrefix("reg 200")) << a->log() << kamailio_->log();
    ASSERT_TRUE(b->waitForPrefix("reg 200")) << b->log() << kamailio_->log();
    EXPECT_EQ(relay_.phoneCount(), 2u);

    a->send("dial 8001002 addr:13800000001");
    const auto incoming = b->waitForCallState(kIncoming);
    ASSERT_TRUE(incoming) << b->log();
    // The caller's account meta reached the callee through Kamailio.
    EXPECT_NE(incoming->find("addr:13800000001"), std::string::npos) << *incoming;
    ASSERT_TRUE(a->waitForCallState(kConfirmed)) << a->log() << kamailio_->log();
    ASSERT_TRUE(b->waitForCallState(kConfirmed)) << b->log();

    // The BYE travels inside the dialog, through the relay to the other phone.
    a->send("hangup");
    EXPECT_TRUE(b->waitForCallState(kDisconnected)) << b->log();
    EXPECT_TRUE(a->waitForCallState(kDisconnected)) << a->log();
}

TEST_F(CallManager, AUsersMobileNumberAndNumbersWithThe1081PrefixReachTheLine) {
    ASSERT_TRUE(kamailio_->addLine("8001002", "secret-b"));
    ASSERT_TRUE(kamailio_->addNumber("13900000002", "8001002"));
    auto b = phone("8001002", "secret-b");
    ASSERT_TRUE(b->waitForPrefix("reg 200")) << b->log() << kamailio_->log();
    // The n-th line of a call state (earlier lines count too).
    const auto nth = [](SipPeer& peer, int state, int n) {
        int seen = 0;
        return peer.waitFor([&](const std::string& l) {
            std::istringstream words(l);
            std::string kind;
            int id = -1, s = -1;
            words >> kind >> id >> s;
            return kind == "call" && s == state && ++seen == n;
        });
    };
    int calls = 0;
    for (const char* dialled : {"13900000002", "10818001002", "108113900000002"}) {
        SCOPED_TRACE(dialled);
        ++calls;
        // A caller of its own each time: a call given up while it rings
        // holds the caller's only call until the cancel is answered.
        const std::string line = "800101" + std::to_string(calls);
        ASSERT_TRUE(kamailio_->addLine(line, "secret"));
        auto a = phone(line, "secret");
        ASSERT_TRUE(a->waitForPrefix("reg 200")) << a->log() << kamailio_->log();
        a->send(std::string("dial ") + dialled);
        ASSERT_TRUE(nth(*b, kIncoming, calls)) << a->log() << kamailio_->log();
        a->send("hangup");
        ASSERT_TRUE(nth(*b, kDisconnected, calls)) << b->log();
    }
}

TEST_F(CallManager, RefusesAWrongPassword) {
    auto a = phone("8001001", "not-the-secret");
    const auto reg = a->waitForPrefix("reg ");
    ASSERT_TRUE(reg) << a->log();
    EXPECT_NE(*reg, "reg 200");
}

TEST_F(CallManager, AnswersANumberWithoutLineWith410) {
    auto a = phone("8001001", "secret-a");
    ASSERT_TRUE(a->waitForPrefix("reg 200")) << a->log();
    a->send("dial 1234567");
    const auto ended = a->waitForCallState(kDisconnected);
    ASSERT_TRUE(ended) << a->log();
    EXPECT_EQ(statusOf(*ended), 410);
}

TEST_F(CallManager, AnswersALineThatIsNotRegisteredWith480) {
    ASSERT_TRUE(kamailio_->addLine("8001003", "secret-c"));
    auto a = phone("8001001", "secret-a");
    ASSERT_TRUE(a->waitForPrefix("reg 200")) << a->log();
    a->send("dial 8001003");
    const auto ended = a->waitForCallState(kDisconnected);
    ASSERT_TRUE(ended) << a->log();
    EXPECT_EQ(statusOf(*ended), 480);
}

}  // namespace
}  // namespace pv::test
