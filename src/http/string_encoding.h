// The platform's string encodings by number, their IANA charset names, and
// decoding of bytes into UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

using StringEncoding = unsigned int;
inline constexpr StringEncoding NSASCIIStringEncoding = 1;
inline constexpr StringEncoding NSUTF8StringEncoding = 4;
inline constexpr StringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr StringEncoding NSUTF16StringEncoding = 10;
inline constexpr StringEncoding NSWindowsCP1252StringEncoding = 12;

// The encoding for an IANA charset name (any case); nullopt when unknown.
std::optional<StringEncoding> encodingForIANACharsetName(std::string_view name);
// The IANA name of an encoding ("utf-8" for UTF-8); "" when unknown.
std::string ianaCharsetName(StringEncoding encoding);
// The bytes as UTF-8 text; nullopt when they are not valid in the encoding.
std::optional<std::string> decodeString(std::string_view bytes, StringEncoding encoding);
// UTF-8 text in the encoding; nullopt when a character cannot be represented.
std::optional<std::string> encodeString(std::string_view utf8, StringEncoding encoding);

}  // namespace pv
