// The compressed transport on a bare SIP endpoint of its own: what it puts on
// the wire in each mode, and which datagrams it hands to the stack.
#include "voip/compressed_transport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "peers/sip_relay/loopback_udp.h"
#include "voip/sip_compressor.h"

namespace sc = pv::sip_compressor;
using pv::test::bindLoopbackUdp;
using pv::test::sendToLoopback;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every request the recorder module receives, in arrival order. SetUp clears it, and so does the
// first test at the start of each mode; the pumpUntil conditions read it.
std::vector<std::string> gReceived;

// Copies the raw received buffer (msg_buf, len) rather than the parsed message, so tests compare
// the exact bytes the transport passed up. Returning PJ_TRUE marks the request as handled.
pj_bool_t onRxRequest(pjsip_rx_data* rdata) {
    gReceived.emplace_back(rdata->msg_info.msg_buf, rdata->msg_info.len);
    return PJ_TRUE;
}

// Registered at application priority with only on_rx_request set. The 17 in the name is the length
// of "mod-test-recorder".
pjsip_module gRecorder = {
    nullptr, nullptr, {const_cast<char*>("mod-test-recorder"), 17}, -1, PJSIP_MOD_PRIORITY_APPLICATION,
    nullptr, nullptr, nullptr, nullptr, &onRxRequest, nullptr, nullptr, nullptr, nullptr,
};

// Two %d placeholders, the Via branch and the Call-ID, so that each numbered message is distinct
// and the three sent in one loop can be told apart.
const std::string kOptions =
    "OPTIONS sip:1001@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:7000;rport;branch=z9hG4bKtest%d\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:cm@127.0.0.1>;tag=1\r\n"
    "To: <sip:1001@127.0.0.1>\r\n"
    "Call-ID: transport-test-%d\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Content-Length: 0\r\n\r\n";

// Fills both placeholders with the same n. snprintf bounds the result to the 512-byte buffer.
std::string options(int n) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kOptions.c_str(), n, n);
    return buf;
}

// Compresses the copy in place with the given key, then shrinks the vector to the length
// compress_message returns. The tests pass 0, the XOR key or the dictionary key.
Bytes wire(const std::string& message, std::uint32_t key) {
    Bytes b(message.begin(), message.end());
    b.resize(sc::compress_message(b.data(), b.size(), key));
    return b;
}

class CompressedTransport : public ::testing::Test {
protected:
    // Order matters: pjlib, then pjlib-util, then the pool, then the endpoint that draws on the
    // pool, then the recorder. The received list is cleared so no earlier test's messages leak in.
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        ASSERT_EQ(pjlib_util_init(), PJ_SUCCESS);
        pj_log_set_level(1);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjsip_endpt_create(&cp_.factory, "transport-test", &endpt_), PJ_SUCCESS);
        ASSERT_EQ(pjsip_endpt_register_module(endpt_, &gRecorder), PJ_SUCCESS);
        gReceived.clear();

        // The peer: a plain UDP socket on loopback.
        peer_ = bindLoopbackUdp(peerPort_);
    }

    // Tears down in reverse: the endpoint before its pool, and pj_shutdown last among the pj
    // calls.
    void TearDown() override {
        if (endpt_) pjsip_endpt_destroy(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
        ::close(peer_);
    }

    // Binds a fresh UDP socket to loopback port 0 so the OS picks a free port, then reads it back
    // into port_ and advertises it as the transport's name. Each call overwrites port_, so
    // sendToTransport targets the latest transport. Failures use EXPECT because ASSERT cannot
    // return a value, which leaves tp null.
    pjsip_transport* attach(std::uint32_t mode) {
        pj_sock_t sock;
        EXPECT_EQ(pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &sock), PJ_SUCCESS);
        pj_sockaddr_in addr;
        pj_str_t loopback = pj_str(const_cast<char*>("127.0.0.1"));
        pj_sockaddr_in_init(&addr, &loopback, 0);
        EXPECT_EQ(pj_sock_bind(sock, &addr, sizeof addr), PJ_SUCCESS);
        int len = sizeof addr;
        pj_sock_getsockname(sock, &addr, &len);
        port_ = pj_sockaddr_in_get_port(&addr);
        pjsip_host_port name{loopback, port_};
        pjsip_transport* tp = nullptr;
        EXPECT_EQ(pjsip_compressed_transport_attach(endpt_, PJSIP_TRANSPORT_UDP, sock, &name, mode, &tp), PJ_SUCCESS);
        return tp;
    }

    void sendToTransport(const Bytes& datagram) { sendToLoopback(peer_, port_, datagram.data(), datagram.size()); }

    // Runs the endpoint until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        // One fixed deadline for the whole wait, 3 seconds unless given.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // A 10 ms poll per round, so the condition and the deadline are checked often.
            pj_time_val wait{0, 10};
            pjsip_endpt_handle_events(endpt_, &wait);
        }
        return true;
    }

    // Waits up to 2000 ms for one datagram. Returns an empty vector on timeout, and clamps a
    // negative recv result to an empty vector too.
    Bytes receiveAtPeer() {
        pollfd p{peer_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return {};
        Bytes b(8192);
        const ssize_t n = ::recv(peer_, b.data(), b.size(), 0);
        b.resize(n > 0 ? n : 0);
        return b;
    }

    pj_sockaddr_in peerAddress() {
        pj_sockaddr_in a;
        pj_str_t loopback = pj_str(const_cast<char*>("127.0.0.1"));
        pj_sockaddr_in_init(&a, &loopback, peerPort_);
        return a;
    }

    pj_caching_pool cp_;
    pjsip_endpoint* endpt_ = nullptr;
    int peer_ = -1;
    std::uint16_t peerPort_ = 0;
    // Port of the most recently attached transport; 0 before any attach.
    std::uint16_t port_ = 0;
};

}  // namespace

// In both modes the transport must decode all three wire forms and hand up the original text, in
// order. Each transport is shut down before the next attach.
TEST_F(CompressedTransport, UnderstandsEveryFormWhateverItSends) {
    for (std::uint32_t mode : {0u, sc::PJSIP_COMPRESS_DICT_KEY}) {
        gReceived.clear();
        pjsip_transport* tp = attach(mode);
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(pjsip_transport_compress_mode(tp), mode);
        sendToTransport(wire(options(1), 0));
        sendToTransport(wire(options(2), sc::PJSIP_COMPRESS_XOR_KEY));
        sendToTransport(wire(options(3), sc::PJSIP_COMPRESS_DICT_KEY));
        // Waits for exactly three requests and prints the count on failure.
        ASSERT_TRUE(pumpUntil([] { return gReceived.size() == 3; })) << gReceived.size();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gReceived[i], options(i + 1));
        pjsip_transport_shutdown(tp);
    }
}

TEST_F(CompressedTransport, DropsWhatCannotBeSip) {
    attach(sc::PJSIP_COMPRESS_DICT_KEY);
    // 32 bytes or fewer, even when they would expand to a message.
    Bytes tiny = wire("OPTIONS sip:a SIP/2.0\r\nCSeq: 1 OPTIONS\r\n\r\n", sc::PJSIP_COMPRESS_DICT_KEY);
    // Guards the premise: this compressed message must fit in 32 bytes.
    ASSERT_LE(tiny.size(), 32u);
    sendToTransport(tiny);
    // A dictionary datagram that expands past the packet buffer.
    Bytes huge(400, 0xA8);
    huge.insert(huge.end(), {'\r', '\n'});
    // 400 filler bytes plus CRLF, XORed with the dictionary key, form the over-expanding datagram.
    sc::xor_buffer(huge.data(), huge.size(), sc::PJSIP_COMPRESS_DICT_KEY);
    sendToTransport(huge);
    // Garbage with and without a marker, a truncated message, an oversized datagram.
    Bytes garbage(300);
    // A fixed pattern, 37 times the index plus 11, truncated to a byte, with no marker.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    sendToTransport(garbage);
    // Appends two bytes built from CR and LF XORed with constants, giving the same garbage with a
    // marker.
    garbage.insert(garbage.end(), {0x0D ^ 0xF8, 0x0A ^ 0x43});
    sendToTransport(garbage);
    const std::string full = options(9);
    // First half of a message plus CRLF: truncated but compressed properly.
    sendToTransport(wire(full.substr(0, full.size() / 2) + "\r\n", sc::PJSIP_COMPRESS_DICT_KEY));
    sendToTransport(Bytes(9000, 'A'));
    // Then a good one: the transport still reads, and nothing else came through.
    sendToTransport(wire(options(4), sc::PJSIP_COMPRESS_DICT_KEY));
    ASSERT_TRUE(pumpUntil([] { return !gReceived.empty(); }));
    // A condition that is never true pumps 100 ms more, so any late datagram would arrive before
    // the count check. The result is ignored.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0], options(4));
}

TEST_F(CompressedTransport, SendsInItsModeAndResendsTheSameBytes) {
    for (std::uint32_t mode : {0u, sc::PJSIP_COMPRESS_DICT_KEY}) {
        pjsip_transport* tp = attach(mode);
        pjsip_tx_data* tdata = nullptr;
        pj_str_t target = pj_str(const_cast<char*>("sip:cm@127.0.0.1"));
        pj_str_t from = pj_str(const_cast<char*>("<sip:1001@127.0.0.1>"));
        ASSERT_EQ(pjsip_endpt_create_request(endpt_, &pjsip_options_method, &target, &from, &target, nullptr, nullptr,
                                             -1, nullptr, &tdata),
                  PJ_SUCCESS);
        // The extra reference keeps tdata alive across both sends. The two dec_ref calls at the
        // end release it and the creation reference.
        pjsip_tx_data_add_ref(tdata);
        pj_sockaddr_in to = peerAddress();
        ASSERT_EQ(pjsip_transport_send(tp, tdata, &to, sizeof to, nullptr, nullptr), PJ_SUCCESS);
        const Bytes first = receiveAtPeer();
        // Sending the same tdata again must give byte-identical output.
        ASSERT_EQ(pjsip_transport_send(tp, tdata, &to, sizeof to, nullptr, nullptr), PJ_SUCCESS);
        const Bytes second = receiveAtPeer();

        const std::string printed(tdata->buf.start, tdata->buf.cur);
        // The datagram's detected marker must equal the transport's mode.
        EXPECT_EQ(sc::detect_magic_code(first.data(), first.size()), mode);
        EXPECT_EQ(first, second) << "a retransmission goes out byte for byte";
        Bytes plain(4000);
        // Decompresses into a 4000-byte buffer and keeps only the returned length.
        plain.resize(sc::decompress_datagram(first.data(), first.size(), plain.data(), plain.size()));
        const std::string text(plain.begin(), plain.end());
        // rfind at position 0 acts as a starts-with check.
        EXPECT_EQ(text.rfind("OPTIONS sip:cm@127.0.0.1 SIP/2.0\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("CSeq: "), std::string::npos);
        // In mode 0 the datagram is already the plain text.
        if (mode == 0) {
            EXPECT_EQ(std::string(first.begin(), first.end()), text);
        }
        pjsip_tx_data_dec_ref(tdata);
        pjsip_tx_data_dec_ref(tdata);
        pjsip_transport_shutdown(tp);
    }
}

TEST_F(CompressedTransport, KeepAliveGoesOutInThreeBytes) {
    pjsip_transport* tp = attach(sc::PJSIP_COMPRESS_DICT_KEY);
    pjsip_tpselector sel{};
    // The selector forces this transport rather than letting the manager choose.
    sel.type = PJSIP_TPSELECTOR_TRANSPORT;
    sel.u.transport = tp;
    pj_sockaddr_in to = peerAddress();
    ASSERT_EQ(pjsip_tpmgr_send_raw(pjsip_endpt_get_tpmgr(endpt_), PJSIP_TRANSPORT_UDP, &sel, nullptr, "\r\n\r\n", 4, &to,
                                   sizeof to, nullptr, nullptr),
              PJ_SUCCESS);
    const Bytes ka = receiveAtPeer();
    // The four-byte CRLFCRLF keep-alive must leave as exactly these three bytes.
    EXPECT_EQ(ka, (Bytes{0x81 ^ 0x1A, 0x0D ^ 0xF8, 0x0A ^ 0x43}));
}
