// How a JSON value reads where a text is expected, as the clients of the
// account server and of the microblog service and the query helpers read
// replies leniently: a text as it is, a flag as "1" or "0", a number as its
// decimal text (a double with up to 15 significant digits, a whole one
// without a fraction). What other values read as is the caller's rule.
#pragma once

#include <string>

#include "core/value.h"

namespace pv {

enum class OtherValueText {
    Empty,        // null, lists, objects and the rest read ""
    JSON,         // null reads "", lists and objects their JSON text, the rest their description
    Description,  // each reads its description (null is "<null>")
};

std::string textOfValue(const Value& value, OtherValueText others);

}  // namespace pv
