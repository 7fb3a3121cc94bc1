/*
 * Tests the SIP datagram transform. compress_message rewrites a message in place under a mode key
 * and returns its new length. detect_magic_code names the mode from the last two bytes.
 * decompress_datagram undoes either transform into a caller buffer, answering kTooLong when the
 * result will not fit. compress_data is the dictionary stage alone and xor_buffer is the
 * scrambling stage alone, so the tests can build wire bytes by hand from them. The final CR LF of
 * a transformed message becomes its marker: it is scrambled with key bytes 0 and 1, and that is
 * what detect_magic_code reads back.
 */
#include "voip/sip_compressor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sc = pv::sip_compressor;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Byte i of key, lowest first, so k(key, 0) is the low byte. This is the order in which the
// scrambling applies key bytes.
constexpr std::uint8_t k(std::uint32_t key, int i) { return static_cast<std::uint8_t>(key >> (8 * i)); }

// Transforms a copy in place. The buffer is only as long as the message, so the transform must
// never need more room than its input.
Bytes compressed(std::string_view message, std::uint32_t mode) {
    Bytes b = bytes(message);
    b.resize(sc::compress_message(b.data(), b.size(), mode));
    return b;
}

// Decompresses into 4000 bytes, the same limit the overflow tests probe; kTooLong is mapped to a
// text that no real message equals.
std::string received(const Bytes& datagram) {
    Bytes out(4000);
    const std::size_t n = sc::decompress_datagram(datagram.data(), datagram.size(), out.data(), out.size());
    if (n == sc::kTooLong) return "<too long>";
    out.resize(n);
    return text(out);
}

const std::string kRegister =
    "REGISTER sip:127.0.0.1:6000 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5061;rport;branch=z9hG4bKPj1\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:1001@127.0.0.1>;tag=abc\r\n"
    "To: <sip:1001@127.0.0.1>\r\n"
    "Call-ID: 1f2e3d\r\n"
    "CSeq: 1 REGISTER\r\n"
    "User-Agent: Lumatek Softphone iOS\r\n"
    "Tessaro-Version: 1.7.1.16\r\n"
    "Contact: <sip:1001@127.0.0.1:5061>\r\n"
    "Expires: 300\r\n"
    "Content-Length:  0\r\n\r\n";

const std::string kInvite =
    "INVITE sip:2002@127.0.0.1:6000 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5061;rport;branch=z9hG4bKPj2\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"13800138000\" <sip:1001@127.0.0.1>;tag=x1\r\n"
    "To: <sip:2002@127.0.0.1>\r\n"
    "Contact: <sip:1001@127.0.0.1:5061;ob>\r\n"
    "Call-ID: c4ll\r\n"
    "CSeq: 20 INVITE\r\n"
    "Allow: PRACK, INVITE, ACK, BYE, CANCEL, UPDATE, INFO, SUBSCRIBE, NOTIFY, REFER, MESSAGE, OPTIONS\r\n"
    "Supported: replaces, 100rel, timer, norefersub\r\n"
    "Session-Expires: 1800\r\n"
    "Min-SE: 90\r\n"
    "User-Agent: Lumatek Softphone iOS\r\n"
    "Message-Data: sina:12345\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 160\r\n\r\n"
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=pjmedia\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 8 3 0 120\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:120 telephone-event/8000\r\n"
    "a=candidate:1 1 UDP 2130706431 127.0.0.1 4000 typ host\r\n";

const std::string kOk =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5061;rport=5061;received=127.0.0.1;branch=z9hG4bKPj2\r\n"
    "From: <sip:1001@127.0.0.1>;tag=x1\r\nTo: <sip:2002@127.0.0.1>;tag=y2\r\n"
    "Call-ID: c4ll\r\nCSeq: 20 INVITE\r\nContact: <sip:CallManager@127.0.0.1:6000;transport=UDP>\r\n"
    "Content-Length: 0\r\n\r\n";

const std::string kKeepAlive = "\r\n\r\n";
const std::string kShort = "ACK sip:x\r\n";

}  // namespace

TEST(SipCompressor, RoundTripsEveryMessageInEveryMode) {
    // Covers a request with a body, a response, a bare keep-alive and a one-line message, each in
    // plain, XOR-only and dictionary mode.
    for (const std::string* message : {&kRegister, &kInvite, &kOk, &kKeepAlive, &kShort}) {
        for (std::uint32_t mode : {0u, sc::PJSIP_COMPRESS_XOR_KEY, sc::PJSIP_COMPRESS_DICT_KEY}) {
            SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode << " message " << message->substr(0, 12));
            const Bytes wire = compressed(*message, mode);
            // The marker must name the mode exactly, and mode 0 must leave no marker at all.
            EXPECT_EQ(sc::detect_magic_code(wire.data(), wire.size()), mode);
            if (mode == 0) {
                EXPECT_EQ(text(wire), *message);
            }
            if (mode == sc::PJSIP_COMPRESS_DICT_KEY) {
                // Dictionary mode must shrink every one of them, even the 4-byte keep-alive, which
                // becomes 3 bytes.
                EXPECT_LT(wire.size(), message->size());
            }
            EXPECT_EQ(received(wire), *message);
        }
    }
}

TEST(SipCompressor, DictionaryCompressionIsWorthIt) {
    // The typical messages shrink by a good third.
    EXPECT_LT(compressed(kInvite, sc::PJSIP_COMPRESS_DICT_KEY).size(), kInvite.size() * 3 / 4);
    EXPECT_LT(compressed(kRegister, sc::PJSIP_COMPRESS_DICT_KEY).size(), kRegister.size() * 3 / 4);
}

TEST(SipCompressor, PicksTheLongestPhraseAtEachPosition) {
    struct Case {
        std::string body;
        Bytes expected;
    };
    // Each expected sequence is the greedy longest match. For example, "\r\nCSeq: 2" takes one
    // code for everything but the digit, not a CR LF code followed by text. compress_data copies
    // 0xA9 through although it lies in the code range; refusing such messages happens in
    // compress_message.
    const std::vector<Case> cases = {
        {"INVITE sip:x", {0x83, 'x'}},
        {"CSeq: 1 INVITE", {'C', 'S', 'e', 'q', ':', ' ', '1', ' ', 0xAD}},
        // No "REGISTER sip:" phrase: the method alone is one code.
        {"REGISTER sip:x", {0xB6, ' ', 's', 'i', 'p', ':', 'x'}},
        {"\r\nCSeq: 2", {0x93, '2'}},
        {"\r\nContent-Length: 0", {0x99, '0'}},
        {"\r\nContent-Type: a", {0x97, 'a'}},
        {"\r\nv=0\r\nx", {0xA1, 'x'}},
        {"\r\nv=1", {0x81, 'v', '=', '1'}},
        {"UPDATE", {0xB2}},
        {"UPDATE sip:", {0x82}},
        {"<sip:a@b>;tag=1;rport", {0x9B, 'a', '@', 'b', '>', 0xAB, '1', 0xAC}},
        {"typ svrflx, typ relay", {0xBB, 0xB7, 0xBC}},
        // A phrase must lie wholly within the body.
        {"\r\nMax-Forwards", {0x81, 'M', 'a', 'x', '-', 'F', 'o', 'r', 'w', 'a', 'r', 'd', 's'}},
        {"a\xC3\xA9z", {'a', 0xC3, 0xA9, 'z'}},
    };
    for (const Case& c : cases) {
        // The output buffer is only the body's length, so none of these cases may grow.
        Bytes out(c.body.size());
        out.resize(sc::compress_data(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size(), out.data()));
        EXPECT_EQ(out, c.expected) << c.body;
    }
    // A null input yields zero bytes, whatever length is claimed.
    EXPECT_EQ(sc::compress_data(nullptr, 3, nullptr), 0u);
}

TEST(SipCompressor, WireExamples) {
    constexpr std::uint32_t D = sc::PJSIP_COMPRESS_DICT_KEY;
    constexpr std::uint32_t X = sc::PJSIP_COMPRESS_XOR_KEY;

    // The keep-alive becomes three bytes: 0x81 and CR LF, scrambled with k2, k0, k1.
    EXPECT_EQ(compressed("\r\n\r\n", D), (Bytes{static_cast<std::uint8_t>(0x81 ^ k(D, 2)),
                                                 static_cast<std::uint8_t>('\r' ^ k(D, 0)),
                                                 static_cast<std::uint8_t>('\n' ^ k(D, 1))}));
    // Nothing to compress: a bare CR LF, and anything not ending in CR LF, goes out as it is.
    EXPECT_EQ(compressed("\r\n", D), bytes("\r\n"));
    EXPECT_EQ(compressed("OPTIONS", D), bytes("OPTIONS"));
    EXPECT_EQ(compressed("", D), bytes(""));

    // A 7-byte message: bytes 0-3 with k0-k3, byte 4 with k2, bytes 5 and 6 with k0 and k1.
    const std::string seven = "ABCDE\r\n";
    const Bytes wire = compressed(seven, X);
    // The key byte each of the seven wire positions is XORed with, in order.
    const int keyIndex[] = {0, 1, 2, 3, 2, 0, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(wire[i], static_cast<std::uint8_t>(seven[i] ^ k(X, keyIndex[i]))) << i;

    // A body of 4m + 3 bytes: its last three with k0, k1, k2; R = 2 uses k1, k2.
    for (const auto& [message, tail] : std::vector<std::pair<std::string, std::vector<int>>>{
             {"0123456\r\n", {0, 1, 2}}, {"012345\r\n", {1, 2}}, {"01234\r\n", {2}}}) {
        const Bytes w = compressed(message, X);
        // m is the body length, the message minus its CR LF, and the tail is the last tail.size()
        // body bytes. For "0123456\r\n", m is 7 and the tail sits at 4, 5 and 6 with k0, k1, k2. A
        // single leftover byte takes k2 alone, as the keep-alive's one code byte did above.
        const std::size_t m = message.size() - 2;
        for (std::size_t i = 0; i < tail.size(); ++i) {
            const std::size_t pos = m - tail.size() + i;
            EXPECT_EQ(w[pos], static_cast<std::uint8_t>(message[pos] ^ k(X, tail[i]))) << message << " at " << pos;
        }
        // The marker bytes follow the body and are scrambled the same way at every length.
        EXPECT_EQ(w[m], static_cast<std::uint8_t>('\r' ^ k(X, 0)));
        EXPECT_EQ(w[m + 1], static_cast<std::uint8_t>('\n' ^ k(X, 1)));
    }
}

TEST(SipCompressor, XorRuleIsItsOwnInverseAndKeyZeroIsPlain) {
    std::mt19937 rng(7);
    // The lengths cover every leftover of zero to three bytes after whole groups of four, plus one
    // long buffer.
    for (std::size_t len : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 31u, 1000u}) {
        Bytes original(len);
        for (auto& b : original) b = static_cast<std::uint8_t>(rng());
        Bytes b = original;
        sc::xor_buffer(b.data(), b.size(), 0xdeadbeef);
        // Every byte of this key is nonzero, so each byte of the buffer changes, whatever the
        // random data.
        EXPECT_NE(b, original);
        sc::xor_buffer(b.data(), b.size(), 0xdeadbeef);
        EXPECT_EQ(b, original);
        sc::xor_buffer(b.data(), b.size(), 0);
        EXPECT_EQ(b, original);
    }
}

TEST(SipCompressor, MarkerNamesTheKey) {
    // 0x0A0D XOR the key's low 16 bits, little-endian, at the end.
    const Bytes dict = {'x', 0x0D ^ 0xF8, 0x0A ^ 0x43};
    const Bytes xorOnly = {'x', 0x0D ^ 0xA3, 0x0A ^ 0xB7};
    EXPECT_EQ(sc::detect_magic_code(dict.data(), dict.size()), sc::PJSIP_COMPRESS_DICT_KEY);
    EXPECT_EQ(sc::detect_magic_code(xorOnly.data(), xorOnly.size()), sc::PJSIP_COMPRESS_XOR_KEY);
    // Two bytes would be the marker alone with no body, and that is not taken as marked.
    EXPECT_EQ(sc::detect_magic_code(dict.data() + 1, 2), 0u);  // too short
    EXPECT_EQ(sc::detect_magic_code(nullptr, 10), 0u);
    const Bytes plain = bytes(kOk);
    // An ordinary message ends in a plain CR LF, which matches neither mode.
    EXPECT_EQ(sc::detect_magic_code(plain.data(), plain.size()), 0u);
    // A datagram without a marker is taken as plain SIP, whatever it holds.
    const Bytes garbage = {0x01, 0xFF, 0x83, 0x20};
    // 0x83 is a dictionary code, yet without a marker the datagram comes back unchanged.
    EXPECT_EQ(received(garbage), text(garbage));
}

TEST(SipCompressor, ExpansionStaysInsideTheBuffer) {
    // 200 codes of the longest phrase expand to 4400 bytes.
    Bytes body(200, 0xA8);
    body.push_back('\r');
    body.push_back('\n');
    // Scrambling body and final CR LF together by hand yields the dictionary marker, because the
    // CR LF takes k0 and k1.
    sc::xor_buffer(body.data(), body.size(), sc::PJSIP_COMPRESS_DICT_KEY);
    EXPECT_EQ(received(body), "<too long>");

    // Exactly 4000 bytes with the final CR LF still fit.
    Bytes fits(181, 0xA8);  // 181 * 22 = 3982
    // 3982 plus 16 literal bytes plus the restored CR LF is exactly 4000, so the CR LF counts
    // toward the limit.
    fits.insert(fits.end(), 16, 'a');
    fits.push_back('\r');
    fits.push_back('\n');
    sc::xor_buffer(fits.data(), fits.size(), sc::PJSIP_COMPRESS_DICT_KEY);
    EXPECT_EQ(received(fits).size(), 4000u);
    // One byte more does not.
    Bytes over(181, 0xA8);
    // 17 literal bytes make 4001.
    over.insert(over.end(), 17, 'a');
    over.push_back('\r');
    over.push_back('\n');
    sc::xor_buffer(over.data(), over.size(), sc::PJSIP_COMPRESS_DICT_KEY);
    EXPECT_EQ(received(over), "<too long>");

    // Plain and XOR datagrams larger than the buffer are refused too.
    Bytes big(5000, 'a');
    // With no marker this counts as plain, and 5000 bytes cannot be copied into 4000.
    EXPECT_EQ(received(big), "<too long>");
}

TEST(SipCompressor, MessagesTheDictionaryCannotCarryGoPlain) {
    // Bytes 0x81-0xBC would read as codes on the other side.
    const std::string message = "MESSAGE sip:x SIP/2.0\r\nSubject: \xC3\xA9t\xC3\xA9\r\n\r\n";
    // The byte 0xA9 lies in the code range, so the message goes out untouched and without a
    // marker.
    const Bytes wire = compressed(message, sc::PJSIP_COMPRESS_DICT_KEY);
    EXPECT_EQ(text(wire), message);
    EXPECT_EQ(received(wire), message);
}

TEST(SipCompressor, ATransformedBufferIsNotTransformedAgain) {
    // A retransmission reuses the buffer the first transmission transformed.
    for (std::uint32_t mode : {sc::PJSIP_COMPRESS_XOR_KEY, sc::PJSIP_COMPRESS_DICT_KEY}) {
        Bytes once = compressed(kInvite, mode);
        Bytes twice = once;
        // The second call sees its own output, marker included, and must return it with the same
        // length and bytes.
        twice.resize(sc::compress_message(twice.data(), twice.size(), mode));
        EXPECT_EQ(twice, once);
    }
}

TEST(SipCompressor, RandomDatagramsNeverOverflow) {
    std::mt19937 rng(11);
    Bytes out(4000);
    for (int i = 0; i < 2000; ++i) {
        Bytes in(rng() % 600);
        // 0x81 plus 0 to 59 covers exactly 0x81 to 0xBC, the code range. Up to 599 codes can then
        // ask for far more than 4000 bytes.
        for (auto& b : in) b = static_cast<std::uint8_t>(0x81 + rng() % 60);
        if (in.size() >= 2 && i % 2) {  // give half of them the dictionary marker
            // The same dictionary marker bytes as in MarkerNamesTheKey.
            in[in.size() - 2] = 0x0D ^ 0xF8;
            in[in.size() - 1] = 0x0A ^ 0x43;
        }
        const std::size_t n = sc::decompress_datagram(in.data(), in.size(), out.data(), out.size());
        // Either a refusal or a length within the buffer; any other value would mean bytes were
        // written past out.
        EXPECT_TRUE(n == sc::kTooLong || n <= out.size());
    }
}
