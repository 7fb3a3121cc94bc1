// Typed reading of JSON reply dictionaries. The getters never fail. A JSON
// null reads as the default; so does a missing key for the text and time
// getters, while the number and flag getters read a missing key as 0 and NO,
// as a message to no object does: the reply models tell an absent service id
// (0, refused) from a null one (the default). A value of another kind goes
// through the platform's own conversion (a numeric text gives its number),
// and one without any conversion (array, dictionary, data, date) gives the
// default.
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
