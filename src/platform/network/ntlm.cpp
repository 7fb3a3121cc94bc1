/*
 * Builds and reads the three NTLM handshake messages byte by byte, with every integer
 * little-endian, and derives the NTLMv2 key and responses with OpenSSL's MD4 and HMAC-MD5.
 * negotiateMessage opens with fixed flags. parseChallenge checks the server's reply and takes out
 * its flags, nonce, target info and time. authenticateMessage feeds that challenge through ntowfv2
 * and ntlmv2Responses and lays the results out as security-buffer headers followed by their
 * payloads. No state is kept between calls, so the challenge passed in must come from the same
 * handshake.
 */
#include "platform/network/ntlm.h"

// MD4 has only the low-level call in this OpenSSL (the digest object lives in
// the legacy provider); NTLM needs nothing else from it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>

#include <chrono>
#include <clocale>
#include <cwctype>
#include <locale.h>

#include "core/text.h"

namespace pv::ntlm {

namespace {

// sizeof counts the terminating zero, so copying sizeof kSignature bytes fills the whole 8-byte
// signature field that every message starts with.
constexpr char kSignature[] = "NTLMSSP";  // with its terminating zero: 8 bytes
// The flags offered in the negotiate message; authenticateMessage keeps only those of the server's
// flags that also appear here.
constexpr std::uint32_t kOurFlags = kNegotiateUnicode | kNegotiateOem | kRequestTarget | kNegotiateNtlm |
                                    kNegotiateAlwaysSign | kNegotiateExtendedSessionSecurity |
                                    kNegotiateTargetInfo | kNegotiate128 | kNegotiate56;
// Attribute ids inside the target info: 0 ends the list, 7 carries the server's time.
constexpr std::uint16_t kAvEol = 0;
constexpr std::uint16_t kAvTimestamp = 7;

// Lowest byte first, as every NTLM integer field is laid out: putU16(out, 0x0102) appends 0x02
// then 0x01.
void putU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void putU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The readers do not check bounds, so each caller checks the size before reading.
std::uint16_t getU16(std::string_view s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t getU32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up, so bytes 01 00 00 00 read as 1.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint64_t getU64(std::string_view s, std::size_t at) {
    // The high 32 bits come from the four bytes after the low ones.
    return static_cast<std::uint64_t>(getU32(s, at + 4)) << 32 | getU32(s, at);
}

std::string utf16le(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    // Each UTF-16 unit becomes two bytes; a surrogate pair passes through as its two units.
    for (char16_t c : text) putU16(out, static_cast<std::uint16_t>(c));
    return out;
}

std::string utf16le(std::string_view utf8) { return utf16le(text::utf8ToUtf16(utf8)); }

// Upper case by the Unicode tables of the C.UTF-8 locale (ASCII when it is missing).
std::u16string upperCased(std::string_view utf8) {
    // Created once, on the first call, and reused; it is null when C.UTF-8 is not installed, which
    // selects the ASCII branch.
    static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::u16string units = text::utf8ToUtf16(utf8);
    for (char16_t& c : units) {
        // Surrogate halves are left alone, and upper-case forms above 0xffff are dropped, so every
        // unit stays one unit and the length never changes.
        if (c >= 0xd800 && c <= 0xdfff) continue;
        if (utf8Locale) {
            const wint_t up = towupper_l(static_cast<wint_t>(c), utf8Locale);
            if (up <= 0xffff) c = static_cast<char16_t>(up);
        } else if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return units;
}

std::string bytes(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// nullopt when OpenSSL refuses HMAC-MD5 or returns a digest that is not 16 bytes.
std::optional<Key> hmacMd5(const Key& key, std::string_view message) {
    Key out{};
    unsigned int length = 0;
    if (!HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length) ||
        length != out.size())
        return std::nullopt;
    return out;
}

// A security buffer header: length, the same again as maximum, offset.
void putField(std::string& header, std::size_t length, std::size_t offset) {
    // Lengths are cut to 16 bits, so authenticateMessage rejects longer parts before calling this.
    putU16(header, static_cast<std::uint16_t>(length));
    putU16(header, static_cast<std::uint16_t>(length));
    putU32(header, static_cast<std::uint32_t>(offset));
}

}  // namespace

// The signature (8), type (4), flags (4) and two empty buffers (8 each) make 32 bytes, so offset
// 32 points at the end of the message.
std::string negotiateMessage() {
    std::string m(kSignature, sizeof kSignature);
    putU32(m, 1);
    putU32(m, kOurFlags);
    putField(m, 0, 32);  // no domain
    putField(m, 0, 32);  // no workstation
    return m;
}

std::optional<Challenge> parseChallenge(std::string_view m) {
    // 32 bytes cover the signature, the type at 8, the flags at 20 and the 8-byte nonce at 24.
    if (m.size() < 32 || m.substr(0, sizeof kSignature) != std::string_view(kSignature, sizeof kSignature) ||
        getU32(m, 8) != 2)
        return std::nullopt;
    Challenge c;
    c.flags = getU32(m, 20);
    for (std::size_t i = 0; i < 8; ++i) c.serverChallenge[i] = static_cast<std::uint8_t>(m[24 + i]);
    // The target info header (length at 40, offset at 44) is read only from messages of 48 bytes
    // or more; shorter ones parse with empty target info and no time.
    if (m.size() >= 48) {
        const std::size_t length = getU16(m, 40);
        const std::size_t offset = getU32(m, 44);
        // Written as a subtraction so that offset + length cannot overflow; offset is checked
        // first so the subtraction cannot wrap.
        if (offset > m.size() || length > m.size() - offset) return std::nullopt;
        c.targetInfo = std::string(m.substr(offset, length));
        // Walk the pairs: they must be whole, and the server's time is used when present.
        for (std::size_t at = 0;;) {
            // A non-empty list must end with an EOL pair: after the last whole pair at equals the
            // size, and a list left there, or one with 1 to 3 stray bytes, fails.
            if (at + 4 > c.targetInfo.size()) {
                if (!c.targetInfo.empty()) return std::nullopt;
                break;
            }
            const std::uint16_t id = getU16(c.targetInfo, at);
            const std::size_t len = getU16(c.targetInfo, at + 2);
            if (at + 4 + len > c.targetInfo.size()) return std::nullopt;
            if (id == kAvEol) break;
            // Only an 8-byte value is taken; a later timestamp pair overwrites an earlier one.
            if (id == kAvTimestamp && len == 8) c.timestamp = getU64(c.targetInfo, at + 4);
            at += 4 + len;
        }
    }
    return c;
}

std::optional<Key> ntowfv2(std::string_view user, std::string_view password, std::string_view domain) {
    const std::string pass = utf16le(password);
    Key ntHash{};
    // The password's NT hash is the MD4 of its UTF-16LE bytes; only the user name is upper-cased,
    // the domain is used as given.
    if (!MD4(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), ntHash.data())) return std::nullopt;
    return hmacMd5(ntHash, utf16le(upperCased(user)) + utf16le(domain));
}

std::optional<Responses> ntlmv2Responses(const Key& key, const Challenge& challenge, const Nonce& clientChallenge,
                                         std::uint64_t timestamp) {
    const std::string server = bytes(challenge.serverChallenge.data(), 8);
    const std::string client = bytes(clientChallenge.data(), 8);
    // Blob layout: 01 01, six zeros, the 8-byte time, the 8-byte client nonce, four zeros, the
    // server's target info unchanged, four zeros.
    std::string blob;
    blob += '\x01';
    blob += '\x01';
    blob.append(6, '\0');
    putU64(blob, timestamp);
    blob += client;
    blob.append(4, '\0');
    blob += challenge.targetInfo;
    blob.append(4, '\0');
    // The proof is the HMAC over the server nonce followed by the blob; the NT response is that
    // 16-byte proof followed by the blob.
    const auto proof = hmacMd5(key, server + blob);
    if (!proof) return std::nullopt;
    Responses r;
    r.nt = bytes(proof->data(), proof->size()) + blob;
    // With a server time the LM response is 24 zeros; without one it is the HMAC over both nonces
    // (16 bytes) followed by the client nonce (8 bytes), also 24.
    if (challenge.timestamp) {
        r.lm.assign(24, '\0');
    } else {
        const auto lm = hmacMd5(key, server + client);
        if (!lm) return std::nullopt;
        r.lm = bytes(lm->data(), lm->size()) + client;
    }
    return r;
}

std::string authenticateMessage(const Challenge& challenge, std::string_view user, std::string_view password,
                                std::string_view domain, std::string_view workstation, const Nonce& clientChallenge,
                                std::uint64_t timestamp) {
    // The server's own time overrides the caller's.
    if (challenge.timestamp) timestamp = *challenge.timestamp;
    const auto key = ntowfv2(user, password, domain);
    const auto computed = key ? ntlmv2Responses(*key, challenge, clientChallenge, timestamp) : std::nullopt;
    if (!computed) return {};  // a response of zeros would only fail, after a round trip
    const Responses& responses = *computed;
    const bool unicode = (challenge.flags & kNegotiateUnicode) != 0;
    auto encode = [&](std::string_view s) { return unicode ? utf16le(s) : std::string(s); };
    // Exactly one character-set flag is sent: server flags 0x3 keep Unicode and drop OEM; 0x2
    // keeps OEM.
    std::uint32_t flags = challenge.flags & kOurFlags;
    flags |= unicode ? kNegotiateUnicode : kNegotiateOem;
    flags &= unicode ? ~kNegotiateOem : ~kNegotiateUnicode;

    // The order matches the six headers: LM, NT, domain, user, workstation and an empty session
    // key.
    const std::string parts[] = {responses.lm, responses.nt, encode(domain), encode(user), encode(workstation), ""};
    for (const auto& part : parts)
        if (part.size() > 0xffff) return {};  // a field length has 16 bits
    // 8 signature + 4 type + 6 × 8 headers + 4 flags = 64, so the payloads start at 64; with a
    // 24-byte LM response the NT response starts at 88.
    constexpr std::size_t kHeader = 64;
    std::string m(kSignature, sizeof kSignature);
    putU32(m, 3);
    std::size_t offset = kHeader;
    for (const auto& part : parts) {
        putField(m, part.size(), offset);
        offset += part.size();
    }
    putU32(m, flags);
    for (const auto& part : parts) m += part;
    return m;
}

std::uint64_t currentTimestamp() {
    // Tenths of a microsecond since 1 January 1601.
    constexpr std::uint64_t kEpochDifference = 11644473600ULL;
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    const auto tenths = std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
    // system_clock nanoseconds divided by 100 give 100 ns units since 1970; the 1601–1970 gap in
    // seconds times 10^7 is added in the same unit.
    return (kEpochDifference * 10000000ULL) + static_cast<std::uint64_t>(tenths);
}

}  // namespace pv::ntlm
