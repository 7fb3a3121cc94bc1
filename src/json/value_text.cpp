/*
 * textOfValue switches on the value's type, sends doubles to doubleText and every non-scalar type
 * to otherText, which applies the caller's OtherValueText rule.
 */
#include "json/value_text.h"

#include <cmath>
#include <cstdio>

#include "json/object_json_writing.h"

namespace pv {

namespace {

std::string doubleText(double d) {
    // Whole finite doubles under 1e15 in magnitude print as integers, so 42.0 gives "42" and -3.0
    // gives "-3"; the bound keeps the cast within long long.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    char text[32];
    // The rest use 15 significant digits: 0.1 gives "0.1", 1e20 gives "1e+20".
    std::snprintf(text, sizeof text, "%.15g", d);
    return text;
}

std::string otherText(const Value& value, OtherValueText others) {
    switch (others) {
        case OtherValueText::Empty: return "";
        case OtherValueText::JSON:
            if (value.isNull()) return "";
            // A failed JSON rendering reads as empty text.
            if (value.isArray() || value.isDictionary()) return JSONRepresentation(value).value_or("");
            return value.debugDescription();
        case OtherValueText::Description: return value.debugDescription();
    }
    return "";
}

}  // namespace

std::string textOfValue(const Value& value, OtherValueText others) {
    switch (value.type()) {
        case Value::Type::String: return value.string();
        case Value::Type::Bool: return value.boolean() ? "1" : "0";
        case Value::Type::Integer: return std::to_string(value.integer());
        case Value::Type::Unsigned: return std::to_string(value.unsignedInteger());
        case Value::Type::Decimal: return value.decimal().text;
        case Value::Type::Double: return doubleText(value.real());
        default: return otherText(value, others);
    }
}

}  // namespace pv
