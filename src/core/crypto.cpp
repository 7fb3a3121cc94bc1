/*
 * Wraps OpenSSL's libcrypto for MD5, SHA-1 and HMAC-SHA1 digests, and adds hand-written
 * hexadecimal and Base64 conversions, random bytes and random UUIDs. Each digest call either
 * returns a full-length result or throws std::runtime_error. The encoder and the decoder share one
 * alphabet table.
 */
#include "core/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace pv::crypto {

namespace {

// N is the digest length that the algorithm must report; a shorter or longer result throws instead
// of returning a partly filled array.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::string_view bytes) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, md, nullptr) || len != N)
        throw std::runtime_error("digest failed");
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value in kAlphabet, or -1 for any other character, '=' included.
int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Md5Digest md5(std::string_view bytes) { return digest<16>(EVP_md5(), bytes); }
Sha1Digest sha1(std::string_view bytes) { return digest<20>(EVP_sha1(), bytes); }

Sha1Digest hmacSha1(std::string_view key, std::string_view message) {
    Sha1Digest out{};
    unsigned int len = 0;
    // A signature of zeros would be sent as if it were one.
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &len) ||
        len != out.size())
        throw std::runtime_error("HMAC-SHA1 failed");
    return out;
}

// The high nibble is written first, so the byte 0xA5 becomes "a5".
std::string hex(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two leftover bytes give three characters
    // and "=".
    const std::size_t rest = bytes.size() - i;
    if (rest) {
        const unsigned v = (b[i] << 16) | (rest == 2 ? b[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Every trailing '=' is stripped first, so padded and unpadded input decode alike.
std::optional<std::string> base64Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One character left over in a group carries only 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const int d = decodeChar(c);
        if (d < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(d);
        bits += 6;
        // Each full 8 bits in the accumulator emit a byte. The bits left at the end, at most 4,
        // are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // A zero-length request returns an empty vector without calling RAND_bytes.
    if (n && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
    return out;
}

std::string uuidString() {
    auto b = randomBytes(16);
    // Sets the version nibble to 4 and the top two bits of byte 8 to the variant bits 10.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace pv::crypto
