#include "json/pv_json_tokeniser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "json/pv_json_decimal.h"
#include "core/text.h"

namespace pv {

namespace {

using Byte = unsigned char;
using Token = PVJsonTokeniserToken;

// ASCII bytes that a string run takes as they are.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

inline bool isDigit(Byte c) { return static_cast<unsigned>(c) - '0' < 10u; }

// Whether any of eight bytes is below 0x20, a quotation mark, a backslash or
// 0x80 and above. Exact: the borrows of the subtractions only spread upwards
// from a byte that is already a hit.
inline bool hasSpecialByte(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
    return ((w & kHigh) | control | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'))) != 0;
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF) that starts with the byte at p (0x80 or
// above), or 0 when it is not one. Reads nothing at or past end.
inline std::size_t utf8SequenceLength(const Byte* p, const Byte* end) {
    const Byte c = p[0];
    const std::size_t available = static_cast<std::size_t>(end - p);
    auto continues = [&](std::size_t i, Byte low = 0x80, Byte high = 0xBF) {
        return i < available && p[i] >= low && p[i] <= high;
    };
    if (c < 0xC2) return 0;
    if (c < 0xE0) return continues(1) ? 2 : 0;
    if (c < 0xF0) {
        const Byte low = c == 0xE0 ? 0xA0 : 0x80;
        const Byte high = c == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (c < 0xF5) {
        const Byte low = c == 0xF0 ? 0x90 : 0x80;
        const Byte high = c == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// The value of each hexadecimal digit, -1 for other bytes.
constexpr std::array<signed char, 256> kHexValue = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t[static_cast<std::size_t>('0' + c)] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        t[static_cast<std::size_t>('a' + c)] = static_cast<signed char>(10 + c);
        t[static_cast<std::size_t>('A' + c)] = static_cast<signed char>(10 + c);
    }
    return t;
}();

// What each one-character escape stands for; 0 for "u" and the bytes that
// are no escape.
constexpr std::array<char, 256> kEscaped = [] {
    std::array<char, 256> t{};
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    return t;
}();

enum class Quad { Ok, Short, Invalid };

// Four hexadecimal digits at p. A bad digit among the bytes present wins over
// too few bytes, so the answer never depends on where the input was cut.
Quad hexQuad(const Byte* p, const Byte* end, std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (p + i == end) return Quad::Short;
        const int v = kHexValue[p[i]];
        if (v < 0) return Quad::Invalid;
        unit = unit * 16 + static_cast<std::uint32_t>(v);
    }
    return Quad::Ok;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

const char* PVJsonTokenName(PVJsonTokeniserToken token) {
    switch (token) {
    case Token::ArrayStart: return "start of array";
    case Token::ArrayEnd: return "end of array";
    case Token::ObjectStart: return "start of object";
    case Token::ObjectEnd: return "end of object";
    case Token::ValueSeparator: return "value separator";
    case Token::KeyValueSeparator: return "key-value separator";
    case Token::Number: return "number";
    case Token::String: return "string";
    case Token::True:
    case Token::False: return "boolean";
    case Token::Null: return "null";
    case Token::EndOfInput: return "end of input";
    case Token::Error: return "error";
    }
    return "";
}

PVJsonTokeniserToken PVJsonTokeniser::fail(std::string message) {
    error_ = std::move(message);
    return Token::Error;
}

PVJsonTokeniserToken PVJsonTokeniser::getLongerToken(PVJsonTokenValue& value) {
    const Byte* begin = reinterpret_cast<const Byte*>(stream_.bytes());
    const Byte* end = begin + stream_.length();
    const Byte* p = begin + stream_.index();
    if (p == end) return Token::EndOfInput;
    const Byte* start = p;
    Token token;
    switch (*p) {
    case '"': token = getStringToken(p, end, value); break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        token = getNumberToken(p, end, value);
        break;
    case 't': token = match(p, end, "true", Token::True); break;
    case 'f': token = match(p, end, "false", Token::False); break;
    case 'n': token = match(p, end, "null", Token::Null); break;
    case '+': token = fail("Leading + is illegal in number"); break;
    default: token = failIllegalStart(*p); break;
    }
    // Out of bytes inside a token: leave it unread for the next attempt.
    stream_.setIndex(static_cast<std::size_t>((token == Token::EndOfInput ? start : p) - begin));
    return token;
}

PVJsonTokeniserToken PVJsonTokeniser::failIllegalStart(unsigned char byte) {
    // The byte as a character; one above 0x7F is shown as its Latin-1
    // character so that the message stays UTF-8.
    std::string ch;
    text::appendUtf8(ch, byte);
    return fail("Illegal start of token [" + ch + "]");
}

PVJsonTokeniserToken PVJsonTokeniser::match(const Byte*& p, const Byte* end, std::string_view word,
                                            PVJsonTokeniserToken token) {
    if (static_cast<std::size_t>(end - p) < word.size()) return Token::EndOfInput;
    if (std::memcmp(p, word.data(), word.size()) != 0)
        return fail(format("Expected '%s' after initial '%.1s'", word.data(), word.data()));
    p += word.size();
    return token;
}

PVJsonTokeniserToken PVJsonTokeniser::getStringToken(const Byte*& start, const Byte* end, PVJsonTokenValue& value) {
    const Byte* p = start + 1;
    const Byte* run = p;
    bool escaped = false;  // the text is being rebuilt in unescaped_
    std::size_t length = 0;  // of the text rebuilt so far
    // Room for a run and what one escape gives (at most 4 bytes); no escape
    // gives more bytes than it takes, so the buffer stays near the input's size.
    auto makeRoom = [&](std::size_t bytes) {
        if (unescaped_.size() < length + bytes) unescaped_.resize(std::max(unescaped_.size() * 2, length + bytes));
        return unescaped_.data() + length;
    };
    for (;;) {
        // A run of bytes up to the next quotation mark, backslash or control
        // byte, checked as UTF-8 once the run is complete.
        bool broken = false;
        for (;;) {
            while (end - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if (hasSpecialByte(w)) break;
                p += 8;
            }
            while (p < end && kPlain[*p]) ++p;
            if (p == end) return Token::EndOfInput;
            if (*p < 0x80) break;
            // Sequences that follow one another (text in another script) are
            // taken here without looking for the run's end in between.
            do {
                const std::size_t n = utf8SequenceLength(p, end);
                if (n == 0) {
                    broken = true;
                    ++p;
                } else {
                    p += n;
                }
            } while (p < end && *p >= 0x80);
        }
        if (broken) return fail("Broken Unicode encoding");

        const Byte c = *p;
        const std::size_t runLength = static_cast<std::size_t>(p - run);
        if (c == '"') {
            if (escaped) {
                std::memcpy(makeRoom(runLength), run, runLength);
                value.string = std::string_view(unescaped_.data(), length + runLength);
            } else {
                value.string = std::string_view(reinterpret_cast<const char*>(run), runLength);
            }
            start = p + 1;
            return Token::String;
        }
        if (c < 0x20) return fail(format("Unescaped control character [0x%.2X]", static_cast<unsigned>(c)));

        // A backslash.
        escaped = true;
        // Short runs between escapes are copied 16 bytes at a time.
        char* out = makeRoom(runLength + 16);
        if (runLength <= 16 && end - run >= 16)
            std::memcpy(out, run, 16);
        else
            std::memcpy(out, run, runLength);
        out += runLength;
        if (++p == end) return Token::EndOfInput;
        if (const char e = kEscaped[*p]) {
            *out++ = e;
            ++p;
            length = static_cast<std::size_t>(out - unescaped_.data());
            run = p;
            continue;
        }
        if (*p++ != 'u') return fail("Illegal escape character");
        std::uint32_t unit = 0;
        switch (hexQuad(p, end, unit)) {
        case Quad::Short: return Token::EndOfInput;
        case Quad::Invalid: return fail("Invalid hex quad");
        case Quad::Ok: break;
        }
        p += 4;
        char32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (p == end) return Token::EndOfInput;
            if (*p != '\\') return fail("Missing low character in surrogate pair");
            if (p + 1 == end) return Token::EndOfInput;
            if (p[1] != 'u') return fail("Missing low character in surrogate pair");
            p += 2;
            std::uint32_t low = 0;
            switch (hexQuad(p, end, low)) {
            case Quad::Short: return Token::EndOfInput;
            case Quad::Invalid: return fail("Invalid hex quad");
            case Quad::Ok: break;
            }
            p += 4;
            if (low < 0xDC00 || low > 0xDFFF) return fail("Invalid low character in surrogate pair");
            codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return fail("Invalid high character in surrogate pair");
        }
        out = text::writeUtf8(out, codePoint);
        length = static_cast<std::size_t>(out - unescaped_.data());
        run = p;
    }
}

PVJsonTokeniserToken PVJsonTokeniser::getNumberToken(const Byte*& start, const Byte* end, PVJsonTokenValue& value) {
    constexpr std::int64_t kExponentLimit = std::int64_t{1} << 40;  // far past any representable power
    const Byte* p = start;
    const bool negative = *p == '-';
    if (negative) {
        if (++p == end) return Token::EndOfInput;
        if (!isDigit(*p)) return fail("No digits after initial minus");
    }
    std::uint64_t mantissa = 0;  // wraps past 19 digits; then the text is used instead
    std::size_t digits = 0;
    if (*p == '0') {
        ++p;
        digits = 1;
        if (p == end) return Token::EndOfInput;
        if (isDigit(*p)) return fail("Leading zero is illegal in number");
    } else {
        while (p < end && isDigit(*p)) {
            mantissa = mantissa * 10 + (*p - '0');
            ++digits;
            ++p;
        }
        if (p == end) return Token::EndOfInput;
    }
    std::int64_t exponent = 0;
    bool isFloat = false;
    if (*p == '.') {
        isFloat = true;
        const Byte* fraction = ++p;
        while (p < end && isDigit(*p)) {
            mantissa = mantissa * 10 + (*p - '0');
            ++p;
        }
        if (p == end) return Token::EndOfInput;
        if (p == fraction) return fail("No digits after decimal point");
        digits += static_cast<std::size_t>(p - fraction);
        exponent = -static_cast<std::int64_t>(p - fraction);
    }
    bool hasExponent = false;
    if (*p == 'e' || *p == 'E') {
        hasExponent = true;
        if (++p == end) return Token::EndOfInput;
        bool exponentNegative = false;
        if (*p == '-' || *p == '+') {
            exponentNegative = *p == '-';
            if (++p == end) return Token::EndOfInput;
        }
        const Byte* first = p;
        std::int64_t explicitExponent = 0;
        while (p < end && isDigit(*p)) {
            if (explicitExponent < kExponentLimit) explicitExponent = explicitExponent * 10 + (*p - '0');
            ++p;
        }
        if (p == end) return Token::EndOfInput;
        if (p == first) return fail("No digits in exponent");
        exponent += exponentNegative ? -explicitExponent : explicitExponent;
    }

    std::optional<Value> small;
    if (digits < 19 && (isFloat || hasExponent)) small = Value::makeDecimal(negative, mantissa, exponent);
    if (small) {
        value.number = std::move(*small);
    } else if (digits >= 19) {
        const std::string_view text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
        value.number = Decimal{json::canonicalDecimalFromNumberText(text)};
    } else if (isFloat || hasExponent) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, mantissa);
        value.number = Decimal{json::canonicalDecimalText(
            negative, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), exponent)};
    } else if (negative) {
        value.number = Value(-static_cast<std::int64_t>(mantissa));
    } else {
        value.number = Value(mantissa);
    }
    start = p;
    return Token::Number;
}

}  // namespace pv
