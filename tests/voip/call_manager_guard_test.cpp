// Only the call manager the line registered through reaches the phone: a
// request from any other address is refused before it can ring or end a
// call, while the call manager's own calls go on as before.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peers/sip_relay/loopback_udp.h"
#include "platform/audio/system_sound.h"
#include "core/run_loop.h"
#include "sip_fixture.h"
#include "voip/call_snapshots.h"
#include "voip/sip_compressor.h"

namespace pv::test {
namespace {

constexpr int kIncoming = 2, kConfirmed = 5, kDisconnected = 6;

// The value of a header line ("Call-ID") of a SIP message; empty when absent.
std::string header(const std::string& message, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const auto at = message.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    return message.substr(start, message.find("\r\n", start) - start);
}

class CallManagerGuard : public SipFixture {
protected:
    // The call manager calls the phone; its BYE waits until released.
    std::unique_ptr<Sipp> callFromManager() {
        relay_.holdFromManager("BYE ");
        return startCaller("call_in.xml", {{"caller", "9009"},
                                           {"callee", "1001"},
                                           {"meta_header", "Message-Data"},
                                           {"meta", "addr%3a42"},
                                           {"rtp_port", "40000"}});
    }

    bool anyCallIn(int state) const {
        for (const auto& d : callStates())
            if (d["State"].toInt64() == state) return true;
        return false;
    }
};

TEST_F(CallManagerGuard, AnInviteFromAnotherPortIsRefusedAndTheManagersCallStillRings) {
    registerLine();
    ASSERT_FALSE(HasFailure());
    clearPlayedSystemSounds();

    // SIPp behind a relay of its own: the same datagrams as the call
    // manager's, from another loopback port.
    SipRelay elsewhere;
    elsewhere.setPhonePort(localPort_);
    Sipp::Options o;
    o.scenario = scenario("call_in_stranger.xml");
    o.remotePort = elsewhere.managerSidePort();
    o.variables = {{"caller", "666"}, {"callee", "1001"}, {"rtp_port", "40000"}};
    Sipp stranger(std::move(o));
    expectPassed(stranger);  // it was answered 403, never 100 or 180
    RunLoop::main().poll();
    EXPECT_TRUE(callStates().empty());
    EXPECT_TRUE(playedSystemSounds().empty());
    EXPECT_FALSE(config()->ring_timer);

    // The one call slot is free: the call manager's call rings and is answered.
    auto caller = callFromManager();
    ASSERT_TRUE(waitForCallState(kIncoming)) << caller->diagnostics();
    EXPECT_TRUE(runUntil([] { return !playedSystemSounds().empty(); }));
    call_ = static_cast<pjsua_call_id>((*waitForCallState(kIncoming))["CallID"].toInt64());
    ASSERT_EQ(sip_answer(&call_), PJ_SUCCESS);
    ASSERT_TRUE(waitForCallState(kConfirmed)) << caller->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(waitForCallState(kDisconnected)) << caller->diagnostics();
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
}

// Knowing the call's dialog is not enough: a BYE from elsewhere leaves the
// call up, and the call manager's own BYE still ends it.
TEST_F(CallManagerGuard, AByeFromAnotherPortLeavesTheCallUp) {
    registerLine();
    ASSERT_FALSE(HasFailure());
    auto caller = callFromManager();
    ASSERT_TRUE(waitForCallState(kIncoming)) << caller->diagnostics();
    call_ = static_cast<pjsua_call_id>((*waitForCallState(kIncoming))["CallID"].toInt64());
    ASSERT_EQ(sip_answer(&call_), PJ_SUCCESS);
    ASSERT_TRUE(waitForCallState(kConfirmed)) << caller->diagnostics();

    const auto ok = phoneMessages("SIP/2.0 200 ");
    ASSERT_FALSE(ok.empty());
    const std::string& answer = ok.back();
    std::uint16_t port = 0;
    const int fd = bindLoopbackUdp(port);
    const std::string bye = "BYE sip:1001@127.0.0.1:" + std::to_string(localPort_) +
                            " SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";rport;branch=z9hG4bK-stranger\r\n"
                            "From: " + header(answer, "From") + "\r\n"
                            "To: " + header(answer, "To") + "\r\n"
                            "Call-ID: " + header(answer, "Call-ID") + "\r\n"
                            "CSeq: 7 BYE\r\n"
                            "Max-Forwards: 70\r\n"
                            "Content-Length: 0\r\n\r\n";
    sendToLoopback(fd, localPort_, bye.data(), bye.size());
    // The phone answers on its SIP worker; the main loop has nothing to do here.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char reply[2048];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    std::uint8_t plain[4096];
    const std::size_t len = sip_compressor::decompress_datagram(reinterpret_cast<const std::uint8_t*>(reply),
                                                                static_cast<std::size_t>(n), plain, sizeof plain);
    ASSERT_NE(len, sip_compressor::kTooLong);
    const std::string answered(reinterpret_cast<const char*>(plain), len);
    EXPECT_EQ(answered.rfind("SIP/2.0 403 ", 0), 0u) << answered;
    RunLoop::main().poll();
    EXPECT_FALSE(anyCallIn(kDisconnected));
    EXPECT_TRUE(call_snapshots::active(call_).has_value());

    relay_.releaseHeld();
    ASSERT_TRUE(waitForCallState(kDisconnected)) << caller->diagnostics();
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
}

}  // namespace
}  // namespace pv::test
