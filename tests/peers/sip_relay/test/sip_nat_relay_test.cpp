// The NAT relay's table of phones: kept in its file, a relay started again
// gives each phone back the upstream port the server knows it by, and a
// full table makes room for a new phone by giving up the quietest one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "peers/sip_relay/loopback_udp.h"
#include "peers/sip_relay/nat_relay_phone_file.h"
#include "peers/sip_relay/sip_nat_relay.h"
#include "support/temp_home.h"
#include "voip/sip_compressor.h"

namespace pv::test {
namespace {

namespace sc = pv::sip_compressor;

constexpr int kWaitMs = 30000;

// A loopback UDP socket of the test.
class Endpoint {
public:
    Endpoint() : fd_(bindLoopbackUdp(port_)) {}
    ~Endpoint() { ::close(fd_); }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    std::uint16_t port() const { return port_; }

    void send(std::uint16_t to, const std::string& message) const {
        sendToLoopback(fd_, to, message.data(), message.size());
    }
    // As a phone sends: compressed and scrambled.
    void sendCompressed(std::uint16_t to, const std::string& message) const {
        std::vector<std::uint8_t> out(message.begin(), message.end());
        out.resize(sc::compress_message(out.data(), out.size(), sc::PJSIP_COMPRESS_DICT_KEY));
        sendToLoopback(fd_, to, out.data(), out.size());
    }

    struct Received {
        std::string message;  // expanded when it came compressed
        std::uint16_t fromPort = 0;
    };
    std::optional<Received> receive() const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0) return std::nullopt;
        std::vector<std::uint8_t> buf(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return std::nullopt;
        std::vector<std::uint8_t> plain(static_cast<std::size_t>(n) * sc::kLongestPhrase + 2);
        const std::size_t m = sc::decompress_datagram(buf.data(), static_cast<std::size_t>(n), plain.data(), plain.size());
        if (m == sc::kTooLong) return std::nullopt;
        return Received{{reinterpret_cast<const char*>(plain.data()), m}, ntohs(from.sin_port)};
    }

private:
    std::uint16_t port_ = 0;
    int fd_;
};

std::string request(std::uint16_t phonePort) {
    return "REGISTER sip:127.0.0.1 SIP/2.0\r\nCall-ID: phone-" + std::to_string(phonePort) + "\r\n\r\n";
}

class NatRelay : public ::testing::Test {
protected:
    std::unique_ptr<SipNatRelay> startRelay() {
        auto relay = std::make_unique<SipNatRelay>(0, home_.path() / "relay-phones");
        relay->setServerPort(server_.port());
        return relay;
    }

    // The phone's request through the relay; the upstream port it reached the server from.
    std::uint16_t upstreamOf(const Endpoint& phone, const SipNatRelay& relay) {
        phone.sendCompressed(relay.phoneSidePort(), request(phone.port()));
        const auto got = server_.receive();
        EXPECT_TRUE(got);
        if (!got) return 0;
        EXPECT_EQ(got->message, request(phone.port()));
        return got->fromPort;
    }

    TempHome home_;
    Endpoint server_;
};

TEST_F(NatRelay, ARelayStartedAgainTakesRequestsForAKnownPhoneToIt) {
    Endpoint phone;
    auto relay = startRelay();
    const std::uint16_t upstream = upstreamOf(phone, *relay);
    ASSERT_NE(upstream, 0);
    relay.reset();

    relay = startRelay();
    EXPECT_EQ(relay->phoneCount(), 1u);
    // The server calls the phone at the address it registered from, before the phone sends anything.
    const std::string invite = "INVITE sip:8001@127.0.0.1 SIP/2.0\r\n\r\n";
    server_.send(upstream, invite);
    const auto got = phone.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->message, invite);
    EXPECT_EQ(got->fromPort, relay->phoneSidePort());
    // And the phone's own requests still come from that address.
    EXPECT_EQ(upstreamOf(phone, *relay), upstream);
}

TEST_F(NatRelay, AFullTableGivesUpThePhoneHeardFromLeastRecently) {
    auto relay = startRelay();
    std::vector<std::unique_ptr<Endpoint>> phones;
    for (std::size_t i = 0; i < SipNatRelay::kMaxPhones; ++i) {
        phones.push_back(std::make_unique<Endpoint>());
        ASSERT_NE(upstreamOf(*phones.back(), *relay), 0) << i;
    }
    // The first phone speaks again: the second is now the quietest.
    const std::uint16_t firstUpstream = upstreamOf(*phones[0], *relay);
    Endpoint newcomer;
    ASSERT_NE(upstreamOf(newcomer, *relay), 0);
    EXPECT_EQ(relay->phoneCount(), SipNatRelay::kMaxPhones);
    EXPECT_EQ(upstreamOf(*phones[0], *relay), firstUpstream);
    relay.reset();

    const auto kept = readKeptPhones(home_.path() / "relay-phones");
    ASSERT_EQ(kept.size(), SipNatRelay::kMaxPhones);
    const auto has = [&](std::uint16_t port) {
        return std::any_of(kept.begin(), kept.end(), [&](const KeptPhone& k) { return k.port == port; });
    };
    EXPECT_FALSE(has(phones[1]->port()));
    EXPECT_TRUE(has(phones[2]->port()));
    // The quietest first, the last heard from last.
    EXPECT_EQ(kept.front().port, phones[2]->port());
    EXPECT_EQ(kept.back().port, phones[0]->port());
    EXPECT_EQ(kept.back().upstreamPort, firstUpstream);
}

}  // namespace
}  // namespace pv::test
