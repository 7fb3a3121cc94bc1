#include "voip/sip_compressor.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace pv::sip_compressor {
namespace {

// Code 0x81 + i stands for kPhrases[i].
constexpr std::array<std::string_view, kLastCode - kFirstCode + 1> kPhrases = {
    "\r\n",                       // 0x81
    "UPDATE sip:",                // 0x82
    "INVITE sip:",                // 0x83
    "ACK sip:",                   // 0x84
    "\r\nReject-Contact: ",       // 0x85
    "\r\nError-Info: ",           // 0x86
    "\r\nTimestamp: ",            // 0x87
    "\r\nCall-Info: ",            // 0x88
    "\r\nReply-To: ",             // 0x89
    "\r\nWarning: ",              // 0x8A
    "\r\nSubject: ",              // 0x8B
    "\r\nVia: SIP/2.0/",          // 0x8C
    "\r\nMax-Forwards: ",         // 0x8D
    "\r\nMessage-ID: ",           // 0x8E
    "\r\nContact: ",              // 0x8F
    "\r\nTo: ",                   // 0x90
    "\r\nFrom: ",                 // 0x91
    "\r\nCall-ID: ",              // 0x92
    "\r\nCSeq: ",                 // 0x93
    "\r\nSession-Expires: ",      // 0x94
    "\r\nMin-SE: ",               // 0x95
    "\r\nAllow: ",                // 0x96
    "\r\nContent-Type: ",         // 0x97
    "\r\nSupported: ",            // 0x98
    "\r\nContent-Length: ",       // 0x99
    "\r\nUser-Agent: ",           // 0x9A
    "<sip:",                      // 0x9B
    ";refresher=uac",             // 0x9C
    "application/sdp",            // 0x9D
    "CallManager",                // 0x9E
    ";transport=UDP",             // 0x9F
    ";transport=TCP",             // 0xA0
    "\r\nv=0\r\n",                // 0xA1
    "\r\nm=audio ",               // 0xA2
    "\r\nm=video ",               // 0xA3
    "\r\na=rtpmap:",              // 0xA4
    "\r\na=ice-ufrag:",           // 0xA5
    "\r\na=ice-pwd:",             // 0xA6
    "\r\na=candidate:",           // 0xA7
    "\r\na=remote-candidates:",   // 0xA8
    "SIP/2.0",                    // 0xA9
    ";branch=",                   // 0xAA
    ";tag=",                      // 0xAB
    ";rport",                     // 0xAC
    "INVITE",                     // 0xAD
    "ACK",                        // 0xAE
    "CANCEL",                     // 0xAF
    "OPTIONS",                    // 0xB0
    "BYE",                        // 0xB1
    "UPDATE",                     // 0xB2
    "REFER",                      // 0xB3
    "NOTIFY",                     // 0xB4
    "SUBSCRIBE",                  // 0xB5
    "REGISTER",                   // 0xB6
    ", ",                         // 0xB7
    "UDP",                        // 0xB8
    "telephone-event/8000",       // 0xB9
    "typ host",                   // 0xBA
    "typ svrflx",                 // 0xBB
    "typ relay",                  // 0xBC
};

// Byte trie over the phrases; phrases are ASCII, so a node has children only
// for bytes below 0x80. Node 0 is the root; child index 0 means none.
struct Trie {
    struct Node {
        std::array<std::uint16_t, 0x80> child{};
        std::uint8_t code = 0;  // non-zero where a phrase ends
    };
    std::vector<Node> nodes;

    Trie() {
        nodes.emplace_back();
        for (std::size_t i = 0; i < kPhrases.size(); ++i) {
            std::size_t n = 0;
            for (char c : kPhrases[i]) {
                auto b = static_cast<std::uint8_t>(c);
                if (!nodes[n].child[b]) {
                    nodes[n].child[b] = static_cast<std::uint16_t>(nodes.size());
                    nodes.emplace_back();
                }
                n = nodes[n].child[b];
            }
            // A phrase entered twice keeps its first code.
            if (!nodes[n].code) nodes[n].code = static_cast<std::uint8_t>(kFirstCode + i);
        }
    }
};

const Trie& trie() {
    static const Trie t;
    return t;
}

bool isCode(std::uint8_t b) { return b >= kFirstCode && b <= kLastCode; }

std::uint16_t marker(std::uint32_t key) { return static_cast<std::uint16_t>(0x0A0D ^ (key & 0xFFFF)); }

}  // namespace

std::string_view phrase(std::uint8_t code) { return isCode(code) ? kPhrases[code - kFirstCode] : std::string_view{}; }

void xor_buffer(std::uint8_t* buf, std::size_t len, std::uint32_t key) {
    if (!buf || len < 2 || key == 0) return;
    const std::uint8_t k[4] = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                               static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24)};
    const std::size_t m = len - 2;
    const std::size_t r = m % 4;
    const std::size_t words = (m - r) / 4;
    // Whole words first: the key as a little-endian 32-bit word.
    const std::uint32_t le = static_cast<std::uint32_t>(k[0]) | static_cast<std::uint32_t>(k[1]) << 8 |
                             static_cast<std::uint32_t>(k[2]) << 16 | static_cast<std::uint32_t>(k[3]) << 24;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t v;
        std::memcpy(&v, buf + 4 * w, 4);
        if constexpr (std::endian::native == std::endian::little) {
            v ^= le;
        } else {
            v ^= __builtin_bswap32(le);
        }
        std::memcpy(buf + 4 * w, &v, 4);
    }
    // The R bytes left over take the last R of k0, k1, k2.
    std::uint8_t* tail = buf + 4 * words;
    for (std::size_t i = 0; i < r; ++i) tail[i] ^= k[3 - r + i];
    buf[len - 2] ^= k[0];
    buf[len - 1] ^= k[1];
}

std::uint32_t detect_magic_code(const std::uint8_t* buf, std::size_t len) {
    if (!buf || len <= 2) return 0;
    const auto last = static_cast<std::uint16_t>(buf[len - 2] | buf[len - 1] << 8);
    if (last == marker(PJSIP_COMPRESS_XOR_KEY)) return PJSIP_COMPRESS_XOR_KEY;
    if (last == marker(PJSIP_COMPRESS_DICT_KEY)) return PJSIP_COMPRESS_DICT_KEY;
    return 0;
}

std::size_t compress_data(const std::uint8_t* src, std::size_t len, std::uint8_t* dst) {
    if (!src || !dst || len == 0) return 0;
    const Trie& t = trie();
    std::size_t in = 0, out = 0;
    while (in < len) {
        std::size_t node = 0, matchLen = 0;
        std::uint8_t matchCode = 0;
        for (std::size_t j = in; j < len && src[j] < 0x80; ++j) {
            node = t.nodes[node].child[src[j]];
            if (!node) break;
            if (t.nodes[node].code) {
                matchLen = j - in + 1;
                matchCode = t.nodes[node].code;
            }
        }
        // Writing never overtakes reading (every phrase is at least two
        // bytes), so dst may be src.
        if (matchLen) {
            dst[out++] = matchCode;
            in += matchLen;
        } else {
            dst[out++] = src[in++];
        }
    }
    return out;
}

std::size_t decompress_data(const std::uint8_t* src, std::size_t len, std::uint8_t* dst, std::size_t cap) {
    if (!src || len == 0) return 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t b = src[i];
        if (isCode(b)) {
            const std::string_view p = kPhrases[b - kFirstCode];
            if (p.size() > cap - out) return kTooLong;
            std::memcpy(dst + out, p.data(), p.size());
            out += p.size();
        } else {
            if (out == cap) return kTooLong;
            dst[out++] = b;
        }
    }
    return out;
}

std::size_t compress_message(std::uint8_t* buf, std::size_t len, std::uint32_t mode) {
    if (!buf || len < 2 || buf[len - 2] != '\r' || buf[len - 1] != '\n') return len;
    if (mode == PJSIP_COMPRESS_XOR_KEY) {
        xor_buffer(buf, len, mode);
        return len;
    }
    if (mode != PJSIP_COMPRESS_DICT_KEY) return len;
    const std::size_t body = len - 2;
    // Bytes that are codes cannot travel literally in the dictionary form;
    // such a message goes out plain, which every receiver understands.
    for (std::size_t i = 0; i < body; ++i)
        if (isCode(buf[i])) return len;
    const std::size_t n = compress_data(buf, body, buf);
    if (n == 0) return len;
    buf[n] = '\r';
    buf[n + 1] = '\n';
    xor_buffer(buf, n + 2, PJSIP_COMPRESS_DICT_KEY);
    return n + 2;
}

std::size_t decompress_datagram(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t cap) {
    if (!in || !out) return kTooLong;
    const std::uint32_t key = detect_magic_code(in, len);
    if (key != PJSIP_COMPRESS_DICT_KEY) {
        if (len > cap) return kTooLong;
        std::memcpy(out, in, len);
        xor_buffer(out, len, key);  // key 0 (plain) leaves it alone
        return len;
    }
    // Dictionary form: unscramble each body byte as it is read and expand it.
    if (cap < 2) return kTooLong;
    const std::uint8_t k[4] = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                               static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24)};
    const std::size_t m = len - 2;
    const std::size_t r = m % 4;
    const std::size_t whole = m - r;
    const std::size_t room = cap - 2;
    std::size_t n = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint8_t b = in[i] ^ (i < whole ? k[i % 4] : k[3 - r + (i - whole)]);
        if (isCode(b)) {
            const std::string_view p = kPhrases[b - kFirstCode];
            if (p.size() > room - n) return kTooLong;
            std::memcpy(out + n, p.data(), p.size());
            n += p.size();
        } else {
            if (n == room) return kTooLong;
            out[n++] = b;
        }
    }
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + 2;
}

}  // namespace pv::sip_compressor
