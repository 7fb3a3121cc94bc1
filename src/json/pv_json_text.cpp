#include "json/pv_json_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/pv_json_decimal.h"

namespace pv::json {

namespace {

// The bytes among eight that are below 0x20, a quotation mark or a backslash
// (bytes of 0x80 and above are written as they are), as the high bit of each
// such byte; the lowest one set is exact (borrows only spread upwards from a
// byte that is already a hit), the ones above it may not be.
static_assert(std::endian::native == std::endian::little, "escapeMask reads bytes lowest first");

inline std::uint64_t escapeMask(const void* bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, bytes, 8);
    auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
    return control | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'));
}

inline bool hasEscapeByte(const void* bytes) { return escapeMask(bytes) != 0; }

}  // namespace

std::size_t firstEscape(std::string_view string) {
    std::size_t i = 0;
    while (i + 8 <= string.size() && !hasEscapeByte(string.data() + i)) i += 8;
    for (; i < string.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(string[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return string.size();
}

namespace {

// What follows the backslash for each byte that needs an escape; 'u' for
// "\u00" and two hexadecimal digits; 0 for bytes written as they are.
constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    return t;
}();

}  // namespace

char* writeEscaped(char* out, std::string_view string, std::size_t first) {
    static constexpr char kHex[] = "0123456789abcdef";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(string.data()) + first;
    const unsigned char* const end = reinterpret_cast<const unsigned char*>(string.data()) + string.size();
    while (p < end) {
        // Eight bytes at a time up to the next byte that needs an escape
        // (the room for what is left covers the eight copied).
        while (end - p >= 8) {
            std::memcpy(out, p, 8);
            const std::uint64_t mask = escapeMask(p);
            const std::size_t clean = mask ? static_cast<std::size_t>(std::countr_zero(mask)) / 8 : 8;
            out += clean;
            p += clean;
            if (clean < 8) break;
        }
        if (p == end) break;
        const unsigned char c = *p++;
        const char escape = kEscapes[c];
        if (escape == 0) {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = '\\';
            *out++ = escape;
            if (escape == 'u') {
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 0xF];
            }
        }
    }
    return out;
}

void appendEscaped(std::string& out, std::string_view string, std::size_t first) {
    // Gathered in a small buffer: escapes come every few bytes in some texts,
    // and one append per escape would cost more than the escape.
    char buffer[512];
    constexpr std::size_t kChunk = sizeof buffer / kMaxEscapedGrowth;
    for (std::size_t i = first; i < string.size(); i += kChunk) {
        const char* const written = writeEscaped(buffer, string.substr(i, kChunk), 0);
        out.append(buffer, static_cast<std::size_t>(written - buffer));
    }
}

const char* numberText(const Value& number, char (&buffer)[kNumberTextSize], std::string_view& text) {
    std::to_chars_result result{buffer, {}};
    switch (number.type()) {
    case Value::Type::Integer:  // "%lld"
        result = std::to_chars(buffer, buffer + sizeof buffer, number.integer());
        break;
    case Value::Type::Unsigned:  // "%llu"
        result = std::to_chars(buffer, buffer + sizeof buffer, number.unsignedInteger());
        break;
    case Value::Type::Double: {
        const double d = number.real();
        if (std::isnan(d)) return "NaN is not a valid number in JSON";
        if (std::isinf(d)) return d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON";
        // As "%.17g", without the C locale's say in the decimal point.
        result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
        break;
    }
    default: {  // Decimal: its own text
        if (const SmallDecimal* small = number.smallDecimal()) {
            result.ptr = small->writeText(buffer);
            break;
        }
        const std::string& own = number.decimalAsText()->text;
        if (own == kDecimalNotANumber) return "NaN is not a valid number in JSON";
        text = own;
        return nullptr;
    }
    }
    text = std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
    return nullptr;
}

}  // namespace pv::json
