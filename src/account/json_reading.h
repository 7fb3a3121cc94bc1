// How the reply models read JSON: a text absent or null reads "" (any other
// value stays as the reader made it, so a number stays a number). Integers
// and flags go through the typed getters with -1 and NO for null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/extensions/dictionary_additions.h"
#include "json/value_text.h"
#include "core/log.h"
#include "core/value.h"

namespace pv::account {

inline Value textForKey(const Dictionary& d, std::string_view key) { return getStringValueForKey(d, key, Value("")); }

// The JSON objects of the list under the key, each read by read; none when
// the key holds no list. An element that is not an object is left out with
// a warning that calls it what ("A friend").
template <class Read>
auto objectsForKey(const Dictionary& d, std::string_view key, std::string_view what, Read read)
    -> std::optional<std::vector<std::invoke_result_t<Read, const Dictionary&>>> {
    const Value& list = d[key];
    if (!list.isArray()) return std::nullopt;
    std::vector<std::invoke_result_t<Read, const Dictionary&>> out;
    for (const Value& element : list.array()) {
        if (element.isDictionary())
            out.push_back(read(element.dictionary()));
        else
            log::warning(std::string(what) + " that is not a JSON object was left out: " + element.debugDescription());
    }
    return out;
}

// A value as the text a format's "%@" gives it ("" for none).
inline std::string describe(const Value& v) { return textOfValue(v, OtherValueText::JSON); }

}  // namespace pv::account
