/*
 * Reads typed values out of a Dictionary of JSON values. Each getter first tells a missing key
 * from a null one, then converts by the value's kind. longLongValue and intValue map flags to 0 or
 * 1, saturate doubles, and take the leading integer of texts and decimals, while
 * getBoolValueForKey tests texts and decimals by their characters. Kinds with no conversion give
 * nullopt, which the getters turn into the default.
 */
#include "foundation/extensions/dictionary_additions.h"

#include <cmath>
#include <limits>
#include <optional>

#include "foundation/extensions/number_text.h"
#include "foundation/extensions/time_stamp.h"

namespace pv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

template <typename Int>
Int saturatedFromDouble(double d) {
    // NaN gives 0 and out-of-range values clamp: 3e10 read as int32 gives 2147483647, while -1.7
    // truncates toward zero to -1.
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

// The stored value when it is there and not null.
const Value* present(const Dictionary& dictionary, std::string_view key) {
    const Value* v = dictionary.find(key);
    return v && !v->isNull() ? v : nullptr;
}

std::optional<std::int64_t> longLongValue(const Value& v) {
    switch (v.type()) {
        case Value::Type::Bool: return v.boolean() ? 1 : 0;
        case Value::Type::Integer: return v.integer();
        case Value::Type::Unsigned: return static_cast<std::int64_t>(v.unsignedInteger());
        case Value::Type::Double: return saturatedFromDouble<std::int64_t>(v.real());
        case Value::Type::Decimal: return leadingInteger<std::int64_t>(v.decimal().text);
        case Value::Type::String: return leadingInteger<std::int64_t>(v.string());
        default: return std::nullopt;
    }
}

std::optional<std::int32_t> intValue(const Value& v) {
    switch (v.type()) {
        case Value::Type::Double: return saturatedFromDouble<std::int32_t>(v.real());
        case Value::Type::String: return leadingInteger<std::int32_t>(v.string());
        case Value::Type::Decimal: return leadingInteger<std::int32_t>(v.decimal().text);
        // Only Bool, Integer and Unsigned reach here. Integer 4294967297 (2^32 + 1) comes out as
        // 1, unlike a Double of the same value, which saturates.
        default:
            // A wider number is cut to its low 32 bits, as the platform does.
            if (auto wide = longLongValue(v)) return static_cast<std::int32_t>(*wide);
            return std::nullopt;
    }
}

// Skips blanks, one sign and leading zeros, then judges the first remaining character: "  -007" is
// true, while "0", "+" and "no" are false.
bool textBoolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

Value getStringValueForKey(const Dictionary& dictionary, std::string_view key, const Value& defaultValue) {
    const Value* v = present(dictionary, key);
    return v ? *v : defaultValue;
}

std::int32_t getIntValueForKey(const Dictionary& dictionary, std::string_view key, std::int32_t defaultValue) {
    const Value* v = dictionary.find(key);
    if (!v) return 0;
    return v->isNull() ? defaultValue : intValue(*v).value_or(defaultValue);
}

std::int64_t getLongLongValueValueForKey(const Dictionary& dictionary, std::string_view key,
                                         std::int64_t defaultValue) {
    const Value* v = dictionary.find(key);
    if (!v) return 0;
    return v->isNull() ? defaultValue : longLongValue(*v).value_or(defaultValue);
}

bool getBoolValueForKey(const Dictionary& dictionary, std::string_view key, bool defaultValue) {
    const Value* v = dictionary.find(key);
    if (!v) return false;
    if (v->isNull()) return defaultValue;
    switch (v->type()) {
        case Value::Type::Double: return v->real() != 0;  // NaN counts as true, as a non-zero number
        case Value::Type::String: return textBoolValue(v->string());
        // True when any digit 1-9 appears anywhere in the decimal's text, so "0.05" and "-0.3" are
        // true and "0.000" is false.
        case Value::Type::Decimal: return v->decimal().text.find_first_of("123456789") != std::string::npos;
        default:
            // Bool, Integer and Unsigned are compared with zero; arrays, dictionaries and other
            // kinds without a number give the default.
            if (auto n = longLongValue(*v)) return *n != 0;
            return defaultValue;
    }
}

std::int32_t getTimeValueForKey(const Dictionary& dictionary, std::string_view key, std::int32_t defaultValue) {
    const Value* v = dictionary.find(key);
    if (!v) return defaultValue;
    // A non-text value, null included, is passed as an empty view rather than giving the default.
    return convertTimeStamp(v->isString() ? std::string_view(v->string()) : std::string_view());
}

}  // namespace pv
