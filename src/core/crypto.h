// Digests, HMAC, Base64 and random bytes over OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::crypto {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha1Digest = std::array<std::uint8_t, 20>;

// These throw std::runtime_error when the library cannot make the digest
// (an algorithm its configuration refuses): a digest of zeros is never given.
Md5Digest md5(std::string_view bytes);
Sha1Digest sha1(std::string_view bytes);
Sha1Digest hmacSha1(std::string_view key, std::string_view message);

// Lower-case hexadecimal, two digits per byte.
std::string hex(const std::uint8_t* bytes, std::size_t n);
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& d) { return hex(d.data(), N); }

// Standard alphabet ("+", "/"), "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
inline std::string base64Encode(const std::vector<std::uint8_t>& b) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
template <std::size_t N>
std::string base64Encode(const std::array<std::uint8_t, N>& d) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(d.data()), N));
}
// Accepts padded or unpadded input; nullopt for anything outside the alphabet.
std::optional<std::string> base64Decode(std::string_view text);

std::vector<std::uint8_t> randomBytes(std::size_t n);
// A random version-4 UUID in upper-case 8-4-4-4-12 form.
std::string uuidString();

}  // namespace pv::crypto
