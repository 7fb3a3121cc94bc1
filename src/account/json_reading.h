// How the reply models read JSON: a text absent or null reads "" (any other
// value stays as the reader made it, so a number stays a number); an integer
// reads -1 when null and 0 when absent; a flag reads NO when absent or null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/extensions/dictionary_additions.h"
#include "platform/core/value.h"

namespace pv::account {

inline Value textForKey(const Dictionary& d, std::string_view key) { return getStringValueForKey(d, key, Value("")); }

inline std::int32_t intForKey(const Dictionary& d, std::string_view key, std::int32_t nullValue = -1) {
    // A reply without the key reads 0: a user-info reply without kv_id is refused for it.
    return d.contains(key) ? getIntValueForKey(d, key, nullValue) : 0;
}

inline bool flagForKey(const Dictionary& d, std::string_view key) { return getBoolValueForKey(d, key, false); }

// A value as the text a format's "%@" gives it ("" for none).
std::string describe(const Value& v);

}  // namespace pv::account
