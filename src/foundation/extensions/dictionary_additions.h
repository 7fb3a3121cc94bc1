// Typed reading of JSON reply dictionaries. Every getter answers its default
// for a missing key or a null value and never fails: a value of another kind
// goes through the platform's own conversion (a numeric text gives its
// number), and one without any conversion (array, dictionary, data, date)
// gives the default.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace pv {

// The value as stored, of whatever kind (a number stays a number).
Value getStringValueForKey(const Dictionary& dictionary, std::string_view key, const Value& defaultValue);
// A number cut to 32 bits; a text's leading integer (0 when it has none,
// saturated when it does not fit).
std::int32_t getIntValueForKey(const Dictionary& dictionary, std::string_view key, std::int32_t defaultValue);
std::int64_t getLongLongValueValueForKey(const Dictionary& dictionary, std::string_view key,
                                         std::int64_t defaultValue);
// A number when non-zero; a text starting (after blanks, a sign and zeros)
// with "Y", "y", "T", "t" or a digit 1-9.
bool getBoolValueForKey(const Dictionary& dictionary, std::string_view key, bool defaultValue);
// The default only for a missing key; otherwise the value's text read by
// convertTimeStamp (null and other kinds than text read as the empty text,
// which gives 0).
std::int32_t getTimeValueForKey(const Dictionary& dictionary, std::string_view key, std::int32_t defaultValue);

}  // namespace pv
