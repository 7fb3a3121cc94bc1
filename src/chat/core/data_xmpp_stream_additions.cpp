/*
 * Thin byte-string wrappers over the crypto helpers for MD5, SHA-1 and hexadecimal, plus a Base64
 * encoder and a lenient decoder. Results are raw bytes held in std::string.
 */
#include "chat/core/data_xmpp_stream_additions.h"

#include "core/crypto.h"

namespace pv {

std::string md5Digest(std::string_view bytes) {
    auto d = crypto::md5(bytes);
    // The digest's bytes are copied as they are, not as text, so the string can hold zero bytes.
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string sha1Digest(std::string_view bytes) {
    auto d = crypto::sha1(bytes);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string hexStringValue(std::string_view bytes) {
    return crypto::hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string base64Encoded(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes. For example, 5 bytes reserve (5 + 2)
    // / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The tail of one or two bytes is padded with zero bits. For "M" (0x4D), v is 0x4D0000,
        // which gives indices 19 and 16, so the output is "TQ==".
        unsigned v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // acc gathers up to four 6-bit values (24 bits) before three bytes are written out.
    unsigned acc = 0;
    int gathered = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=') {
            // One or two values give one byte, three give two.
            if (gathered == 1 || gathered == 2) {
                // The gathered bits are shifted to the top of 24 bits and the top byte is kept.
                // For "TQ=", acc = 19 << 6 | 16 = 1232; 1232 << 12 = 0x4D0000, and >> 16 gives
                // 0x4D.
                out += char((acc << (6 * (4 - gathered))) >> 16 & 0xFF);
            } else if (gathered == 3) {
                const unsigned v = acc << 6;
                out += char((v >> 16) & 0xFF);
                out += char((v >> 8) & 0xFF);
            }
            // Decoding stops at the first "=", so anything after it is ignored.
            return out;
        } else {
            // Line breaks, blanks and any other byte outside the alphabet are skipped.
            continue;
        }
        acc = (acc << 6) | unsigned(value);
        if (++gathered == 4) {
            out += char((acc >> 16) & 0xFF);
            out += char((acc >> 8) & 0xFF);
            out += char(acc & 0xFF);
            acc = 0;
            gathered = 0;
        }
    }
    // Input that ends without "=" drops a last group of one to three values.
    return out;
}

}  // namespace pv
