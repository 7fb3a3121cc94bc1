/*
 * Renders any JSON value as flat text: strings unchanged, flags as 1 or 0, numbers in decimal,
 * containers as their JSON text.
 */
#include "account/json_reading.h"

#include <cstdio>

#include "json/object_json_writing.h"

namespace pv::account {

std::string describe(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return "";
    case Value::Type::String: return v.string();
    case Value::Type::Bool: return v.boolean() ? "1" : "0";
    case Value::Type::Integer: return std::to_string(v.integer());
    case Value::Type::Unsigned: return std::to_string(v.unsignedInteger());
    case Value::Type::Decimal: return v.decimal().text;
    case Value::Type::Double: {
        char text[32];
        // %.15g drops trailing zeros and switches to exponent form for large values: 2.5 prints
        // "2.5", 1e20 prints "1e+20".
        std::snprintf(text, sizeof text, "%.15g", v.real());
        return text;
    }
    case Value::Type::Array:
    // A container that cannot be written as JSON gives an empty text.
    case Value::Type::Dictionary: return JSONRepresentation(v).value_or("");
    default: return v.debugDescription();
    }
}

}  // namespace pv::account
