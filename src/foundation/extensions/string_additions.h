// Small text tests and hashes shared by the service clients and the screens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/value.h"

namespace pv {

// A new random UUID, upper-case 8-4-4-4-12.
std::string generateGuid();
using text::lowercased;
// True for the empty text and for one of only blanks and tabs (any Unicode
// space separator); a line break makes it false.
bool isEmptyOrWhitespace(std::string_view text);
// True when every character is a blank, tab or line break (also when empty).
bool isWhitespaceAndNewlines(std::string_view text);
// The display weight: the non-zero bytes of the UTF-16 code units, so "ab"
// weighs 2 and most Chinese characters 2 each.
std::size_t countNSStringLength(std::string_view text);

// Base64 of the MD5 digest of the UTF-8 bytes: 24 characters ending "==".
// This is the form in which an address-book number leaves the device.
std::string md5HexDigestBase64(std::string_view text);
// The MD5 digest of the UTF-8 bytes as 32 lower-case hexadecimal digits.
std::string md5HexDigest(std::string_view text);
std::string md5Hash(std::string_view text);

// "a=1&b=2;c=3" as a dictionary of texts; pieces that are not exactly one
// name "=" value, or whose percent escapes do not give UTF-8, are skipped; a
// later name replaces an earlier one.
Dictionary queryDictionaryUsingEncoding(std::string_view text);
// The text with the dictionary appended as a query ("?" or "&" first); "?"
// and "=" in values are escaped.
std::string stringByAddingQueryDictionary(std::string_view text, const Dictionary& query);
// Compares versions split at the letter "a" (pre-release): -1, 0 or 1.
int versionStringCompare(std::string_view text, std::string_view other);

}  // namespace pv
