// Digests, hexadecimal text and Base64 over byte strings, for the XMPP
// authentication and the phone-number hash.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// 16 raw bytes.
std::string md5Digest(std::string_view bytes);
// 20 raw bytes.
std::string sha1Digest(std::string_view bytes);
// Two lower-case hexadecimal digits per byte.
std::string hexStringValue(std::string_view bytes);
// Standard alphabet, "=" fill, never a line break.
std::string base64Encoded(std::string_view bytes);
// Lenient: bytes outside the alphabet are skipped, the first "=" ends the
// input, an unpadded last group is dropped.
std::string base64Decoded(std::string_view text);

}  // namespace pv
