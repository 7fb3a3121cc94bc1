// How the microblog models read the service's JSON objects: through the
// typed getters, with texts taken as they stand. A value of the wrong kind
// never crashes a model: a number where a text belongs reads as its decimal
// text, an array or object there as the empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/extensions/dictionary_additions.h"
#include "json/value_text.h"
#include "core/value.h"

namespace pv::microblog {

// The value as text: a text as is, a number as its decimal text, a flag as
// "1" or "0", null and other kinds as "".
inline std::string textOf(const Value& v) { return textOfValue(v, OtherValueText::Empty); }
// Absent: none; otherwise textOf (so null reads "").
std::optional<std::string> optionalText(const Dictionary& d, std::string_view key);
// Absent or null: the default; otherwise textOf.
std::string textForKey(const Dictionary& d, std::string_view key, const std::string& defaultValue = "");
// A number's double value, a numeric text's value, 0 otherwise.
double doubleOf(const Value& v);
// The object under the key, when it is one.
const Dictionary* objectForKey(const Dictionary& d, std::string_view key);

// The display and link parts of a status's "source" ("<a href="URL">App</a>").
struct SourceParts {
    std::string source;
    std::optional<std::string> sourceUrl;
};
SourceParts parseSource(const std::string& text);
// The parts of the object's "source" (absent or null read as "").
inline SourceParts sourceForKey(const Dictionary& d) { return parseSource(textForKey(d, "source")); }

// Seconds since 1970 as the main loop sees them: the wall clock, moved by a
// virtual clock when the loop runs one.
double loopNowSeconds();
// "59秒前", "1分钟前", "3小时前", "2天前", "3周前", then the date and time.
std::string ageText(std::int32_t createdAt, double nowSeconds);
// The short date and time of a moment (local time).
std::string shortDateTime(std::int64_t secondsSince1970);

}  // namespace pv::microblog
