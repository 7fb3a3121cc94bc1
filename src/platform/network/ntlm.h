// NTLM messages for HTTP authentication: the negotiate message that opens
// the handshake, the server's challenge, and the authenticate message that
// answers it with an NTLMv2 response. The handshake authenticates the
// connection it runs on, so its three requests share one connection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::ntlm {

inline constexpr std::uint32_t kNegotiateUnicode = 0x00000001;
inline constexpr std::uint32_t kNegotiateOem = 0x00000002;
inline constexpr std::uint32_t kRequestTarget = 0x00000004;
inline constexpr std::uint32_t kNegotiateNtlm = 0x00000200;
inline constexpr std::uint32_t kNegotiateAlwaysSign = 0x00008000;
inline constexpr std::uint32_t kNegotiateExtendedSessionSecurity = 0x00080000;
inline constexpr std::uint32_t kNegotiateTargetInfo = 0x00800000;
inline constexpr std::uint32_t kNegotiate128 = 0x20000000;
inline constexpr std::uint32_t kNegotiate56 = 0x80000000;

using Key = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 8>;

struct Challenge {
    std::uint32_t flags = 0;
    Nonce serverChallenge{};
    std::string targetInfo;                 // the server's attribute-value pairs, as sent
    std::optional<std::uint64_t> timestamp;  // the server's time, when it sent one
};

// The first message of the handshake (raw bytes; HTTP sends it in Base64).
std::string negotiateMessage();

// The server's challenge; nullopt for anything that is not a well-formed one.
std::optional<Challenge> parseChallenge(std::string_view message);

// The NTLMv2 key: HMAC-MD5 keyed by the MD4 of the password, over the
// upper-cased user name followed by the domain, both in UTF-16LE.
// None when the library refuses MD4 or HMAC-MD5 (so do the responses).
std::optional<Key> ntowfv2(std::string_view user, std::string_view password, std::string_view domain);

struct Responses {
    std::string lm;  // LMv2, or 24 zero bytes when the server sent its time
    std::string nt;  // NTLMv2: the proof followed by the client's blob
};

std::optional<Responses> ntlmv2Responses(const Key& key, const Challenge& challenge, const Nonce& clientChallenge,
                          std::uint64_t timestamp);

// The authenticate message for the challenge ("" when a name is too long for
// it, or the digests cannot be made). timestamp is in tenths of a microsecond since 1601; the server's own
// time is used when it sent one.
std::string authenticateMessage(const Challenge& challenge, std::string_view user, std::string_view password,
                                std::string_view domain, std::string_view workstation, const Nonce& clientChallenge,
                                std::uint64_t timestamp);

// Now, in the unit the messages use.
std::uint64_t currentTimestamp();

}  // namespace pv::ntlm
