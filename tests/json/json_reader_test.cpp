// The JSON reader: messages, depth limit, number forms,
// escapes, surrogates, invalid UTF-8 and the stream parser underneath.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/pv_json_decimal.h"
#include "json/pv_json_parser.h"
#include "json/pv_json_stream_parser.h"
#include "json/string_json_parsing.h"
#include "core/log.h"

namespace pv {
namespace {

using namespace std::string_literals;

// Parses with a fresh parser and returns its error message. The streamed description runs only
// when the expectation fails, that is only when a value was produced, so dereferencing value there
// is reached only when it holds one.
std::string errorOf(std::optional<std::string_view> text) {
    PVJsonParser parser;
    const auto value = parser.objectWithString(text);
    EXPECT_FALSE(value.has_value()) << "parsed: " << value->debugDescription();
    return parser.error();
}

// On failure the parser's message is recorded and a null Value is returned, so callers can go on
// comparing.
Value parse(std::string_view text) {
    PVJsonParser parser;
    auto value = parser.objectWithString(text);
    EXPECT_TRUE(value.has_value()) << std::string(text) << ": " << parser.error();
    return value ? *value : Value();
}

// The single element of a one-element array text.
Value element(std::string_view text) {
    const Value v = parse(text);
    EXPECT_TRUE(v.isArray());
    // A non-array counts as size 0, so the failure names the text instead of stopping the test.
    EXPECT_EQ(v.isArray() ? v.array().size() : 0u, 1u) << text;
    return v[std::size_t{0}];
}

// Writes levels openers then as many closers; nested(3, "[", "]") gives "[[[]]]", three levels
// deep.
std::string nested(int levels, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

struct ErrorCase {
    std::string text;
    std::string message;
};

TEST(JsonReader, EveryErrorMessage) {
    // Token errors read "Token '<token name>' not expected <state name>", with the names checked
    // in TokensAndNames and StateNamesAndAnswers. A lone scalar is refused in the start state,
    // since only an array or object may open the text. A number becomes a token only once
    // something follows it: "1" ends early while "1 " fails as a number token. After the outermost
    // value, only whole tokens are judged. For depth, 33 brackets exceed the limit of 32, and an
    // object wrapping 32 arrays is also 33 levels.
    const std::vector<ErrorCase> cases = {
        // End of input, also inside a string, number or literal.
        {"", "Unexpected end of input"},
        {" \t\r\n", "Unexpected end of input"},
        {"[", "Unexpected end of input"},
        {"[1", "Unexpected end of input"},
        {"1", "Unexpected end of input"},
        {"[\"abc", "Unexpected end of input"},
        {"[\"abc\\", "Unexpected end of input"},
        {"[\"\\u12", "Unexpected end of input"},
        {"[\"\\uD83D", "Unexpected end of input"},
        {"[\"\\uD83D\\", "Unexpected end of input"},
        {"[\"\\uD83D\\uDE", "Unexpected end of input"},
        {"[tru", "Unexpected end of input"},
        {"[fa", "Unexpected end of input"},
        {"[n", "Unexpected end of input"},
        {"[-", "Unexpected end of input"},
        {"[1.", "Unexpected end of input"},
        {"[1e", "Unexpected end of input"},
        {"[1e-", "Unexpected end of input"},
        {"[1.5e3", "Unexpected end of input"},
        {"{\"a\":", "Unexpected end of input"},
        {"{\"a\":1", "Unexpected end of input"},
        {"[\"\xe4\xb8", "Unexpected end of input"},
        {"[\"\xff", "Unexpected end of input"},  // the run is checked once it ends
        // Tokens a state does not accept.
        {"\"abc\"", "Token 'string' not expected before outer-most array or object"},
        {"null", "Token 'null' not expected before outer-most array or object"},
        {"true ", "Token 'boolean' not expected before outer-most array or object"},
        {"false ", "Token 'boolean' not expected before outer-most array or object"},
        {"1 ", "Token 'number' not expected before outer-most array or object"},
        {"]", "Token 'end of array' not expected before outer-most array or object"},
        {"}", "Token 'end of object' not expected before outer-most array or object"},
        {",", "Token 'value separator' not expected before outer-most array or object"},
        {":", "Token 'key-value separator' not expected before outer-most array or object"},
        {"[1,]", "Token 'end of array' not expected as array value"},
        {"[1,,2]", "Token 'value separator' not expected as array value"},
        {"[,1]", "Token 'value separator' not expected at array start"},
        {"[:]", "Token 'key-value separator' not expected at array start"},
        {"[1 2]", "Token 'number' not expected after array value"},
        {"[1:2]", "Token 'key-value separator' not expected after array value"},
        {"[1}", "Token 'end of object' not expected after array value"},
        {"{\"a\":1,}", "Token 'end of object' not expected in place of object key"},
        {"{\"a\":1,2:3}", "Token 'number' not expected in place of object key"},
        {"{1:2}", "Token 'number' not expected at beginning of object"},
        {"{,}", "Token 'value separator' not expected at beginning of object"},
        {"{]", "Token 'end of array' not expected at beginning of object"},
        {"{\"a\" 1}", "Token 'number' not expected after object key"},
        {"{\"a\",1}", "Token 'value separator' not expected after object key"},
        {"{\"a\":}", "Token 'end of object' not expected as object value"},
        {"{\"a\"::1}", "Token 'key-value separator' not expected as object value"},
        {"{\"a\":1 \"b\"}", "Token 'string' not expected after object value"},
        {"{\"a\":1]", "Token 'end of array' not expected after object value"},
        {"[1] [2]", "Token 'start of array' not expected after outer-most array or object"},
        {"{} {}", "Token 'start of object' not expected after outer-most array or object"},
        {"[] 1 ", "Token 'number' not expected after outer-most array or object"},
        // Literals.
        {"[trux]", "Expected 'true' after initial 't'"},
        {"[fals3]", "Expected 'false' after initial 'f'"},
        {"[nulL]", "Expected 'null' after initial 'n'"},
        {"[True]", "Illegal start of token [T]"},
        // Starts of tokens.
        {"[+1]", "Leading + is illegal in number"},
        {"[x]", "Illegal start of token [x]"},
        {"[.5]", "Illegal start of token [.]"},
        {"['a']", "Illegal start of token [']"},
        {"[1]x", "Illegal start of token [x]"},
        {"[\xff]", "Illegal start of token [\xc3\xbf]"},  // shown as its Latin-1 character
        {"\xef\xbb\xbf[]", "Illegal start of token [\xc3\xaf]"},  // a byte-order mark is no blank
        // Strings.
        {"[\"a\xff\"]", "Broken Unicode encoding"},
        {"[\"a\xff\x01\"]", "Broken Unicode encoding"},  // checked before the control byte
        {"[\"a\xff\\n\"]", "Broken Unicode encoding"},
        {"[\"a\nb\"]", "Unescaped control character [0x0A]"},
        {"[\"\x01\"]", "Unescaped control character [0x01]"},
        {"[\"\x1f\"]", "Unescaped control character [0x1F]"},
        {"[\"\0\"]"s, "Unescaped control character [0x00]"},
        {"[\"\t\"]", "Unescaped control character [0x09]"},
        {"[\"\\x\"]", "Illegal escape character"},
        {"[\"\\U0041\"]", "Illegal escape character"},
        {"[\"\\'\"]", "Illegal escape character"},
        {"[\"\\u12G4\"]", "Invalid hex quad"},
        {"[\"\\u\"]", "Invalid hex quad"},
        {"[\"\\u123\"]", "Invalid hex quad"},
        {"[\"\\uD83D\\uZZZZ\"]", "Invalid hex quad"},
        {"[\"\\uD83Dx\"]", "Missing low character in surrogate pair"},
        {"[\"\\uD83D\"]", "Missing low character in surrogate pair"},
        {"[\"\\uD83D\\n\"]", "Missing low character in surrogate pair"},
        {"[\"\\uD83D\\uD83D\"]", "Invalid low character in surrogate pair"},
        {"[\"\\uD83D\\u0041\"]", "Invalid low character in surrogate pair"},
        {"[\"\\uDBFF\\uE000\"]", "Invalid low character in surrogate pair"},
        {"[\"\\uDE00\"]", "Invalid high character in surrogate pair"},
        {"[\"\\uDC00\\uDC00\"]", "Invalid high character in surrogate pair"},
        {"[\"\\udfff\"]", "Invalid high character in surrogate pair"},
        // Numbers.
        {"[01]", "Leading zero is illegal in number"},
        {"[-01]", "Leading zero is illegal in number"},
        {"[00]", "Leading zero is illegal in number"},
        {"[1.]", "No digits after decimal point"},
        {"[1.e5]", "No digits after decimal point"},
        {"[-0.]", "No digits after decimal point"},
        {"[1e]", "No digits in exponent"},
        {"[1e+]", "No digits in exponent"},
        {"[1E-x]", "No digits in exponent"},
        {"[-]", "No digits after initial minus"},
        {"[-a]", "No digits after initial minus"},
        {"[-.5]", "No digits after initial minus"},
        {"[--1]", "No digits after initial minus"},
        // Depth.
        {nested(33, "[", "]"), "Input depth exceeds max depth of 32"},
        {"{\"a\":" + nested(32, "[", "]") + "}", "Input depth exceeds max depth of 32"},
    };
    // Each failure names its input, so one wrong message points to its case.
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << "input: " << c.text;
}

// nullopt stands for absent input, which gets its own message; the empty string instead fails with
// end of input.
TEST(JsonReader, MissingInputIsNil) { EXPECT_EQ(errorOf(std::nullopt), "Input was 'nil'"); }

TEST(JsonReader, InvalidUtf8InStrings) {
    // Overlong forms, encoded surrogates, code points past U+10FFFF, bytes that never occur in
    // UTF-8, truncated sequences and missing continuation bytes must all be rejected.
    const std::vector<std::string> broken = {
        "\x80",                  // lone continuation byte
        "\xbf",                  //
        "\xc0\x80",              // overlong NUL
        "\xc1\xbf",              // overlong
        "\xe0\x80\x80",          // overlong three-byte
        "\xe0\x9f\xbf",          // overlong three-byte
        "\xf0\x80\x80\x80",      // overlong four-byte
        "\xf0\x8f\xbf\xbf",      // overlong four-byte
        "\xed\xa0\x80",          // encoded high surrogate
        "\xed\xbf\xbf",          // encoded low surrogate
        "\xf4\x90\x80\x80",      // past U+10FFFF
        "\xf5\x80\x80\x80",      //
        "\xff",                  //
        "\xfe",                  //
        "\xc3",                  // cut short before the quotation mark
        "\xe4\xb8",              //
        "\xf0\x9f\x98",          //
        "\xc3\x28",              // second byte not a continuation
        "\xe4\x28\xad",          //
        "a\xe4\xb8\xad\xe6",     // good, then cut short
    };
    for (const auto& bytes : broken) {
        // Each sequence is tried both as an array element and as an object key, so values and keys
        // are checked alike; PrintToString escapes the raw bytes in failure output.
        EXPECT_EQ(errorOf("[\"" + bytes + "\"]"), "Broken Unicode encoding") << testing::PrintToString(bytes);
        EXPECT_EQ(errorOf("{\"" + bytes + "\":1}"), "Broken Unicode encoding") << testing::PrintToString(bytes);
    }
}

TEST(JsonReader, ValidUtf8InStrings) {
    // The first and last code point of each encoded length, and the points on either side of the
    // surrogate gap, must all come through unchanged.
    const std::vector<std::string> good = {
        "\xc2\x80",          // U+0080
        "\xdf\xbf",          // U+07FF
        "\xe0\xa0\x80",      // U+0800
        "\xed\x9f\xbf",      // U+D7FF
        "\xee\x80\x80",      // U+E000
        "\xef\xbf\xbf",      // U+FFFF
        "\xf0\x90\x80\x80",  // U+10000
        "\xf4\x8f\xbf\xbf",  // U+10FFFF
        "张伟",
        "😀 and 中文 mixed with ASCII that is long enough for the eight-byte steps",
    };
    for (const auto& text : good) EXPECT_EQ(element("[\"" + text + "\"]"), Value(text)) << text;
}

struct StringCase {
    std::string json;
    std::string text;
};

TEST(JsonReader, Escapes) {
    const std::vector<StringCase> cases = {
        {R"(["\"\\\/\b\f\n\r\t"])", "\"\\/\b\f\n\r\t"},
        {R"(["\u0041"])", "A"},
        {R"(["\u00e9\u00E9"])", "\xc3\xa9\xc3\xa9"},
        {R"(["\u4E2D\u6587"])", "中文"},
        {R"(["\uD83D\uDE00"])", "\xf0\x9f\x98\x80"},
        {R"(["\ud83d\ude00"])", "\xf0\x9f\x98\x80"},
        {R"(["\uD800\uDC00"])", "\xf0\x90\x80\x80"},
        {R"(["\uDBFF\uDFFF"])", "\xf4\x8f\xbf\xbf"},
        {R"(["\u0000"])", "\0"s},
        {R"(["\u001f\u007F"])", "\x1f\x7f"},
        {R"(["\uFFFF"])", "\xef\xbf\xbf"},
        {R"(["a\nb"])", "a\nb"},
        {R"(["start \"quoted\" end"])", "start \"quoted\" end"},
        {R"(["张\t伟"])", "张\t伟"},
        {R"([""])", ""},
        {R"(["/"])", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(element(c.json), Value(c.text)) << c.json;
}

// Plain runs of every length up to past 16 bytes between escapes, in strings
// long and short one after another, the last one ending at the text's end.
TEST(JsonReader, EscapesBetweenRunsOfEveryLength) {
    std::string json = "[";
    Array expected;
    // Four strings in one array, the last the shortest, so long and short strings alternate with
    // buffers of different sizes.
    for (const std::size_t runs : {40u, 27u, 14u, 1u}) {
        std::string escapedText;
        std::string text;
        for (std::size_t n = 0; n <= runs; ++n) {
            const std::string run(n, static_cast<char>('a' + n % 26));
            escapedText += run + (n % 3 == 0 ? "\\n" : n % 3 == 1 ? "\\u00e9" : "\\\"");
            text += run + (n % 3 == 0 ? "\n" : n % 3 == 1 ? "\xc3\xa9" : "\"");
        }
        json += (expected.empty() ? "\"" : ",\"") + escapedText + "\"";
        expected.push_back(text);
    }
    json += "]";
    EXPECT_EQ(parse(json), Value(expected));
    // A short string whose single escape sits in the middle and whose closing quote falls near the
    // end of the text.
    const std::string last = "[\"" + std::string(5, 'x') + "\\t" + std::string(3, 'y') + "\"]";
    EXPECT_EQ(parse(last), Value(Array{"xxxxx\tyyy"}));
}

TEST(JsonReader, EscapedKeys) {
    // Keys decode escapes as values do, and the empty string is a valid key.
    const Value v = parse(R"({"a\"b":1,"\u4E2D":2,"":3})");
    EXPECT_EQ(v["a\"b"], Value(1));
    EXPECT_EQ(v["中"], Value(2));
    EXPECT_EQ(v[""], Value(3));
}

struct NumberCase {
    std::string json;
    Value::Type type;
    std::string text;  // the value's decimal text, integer text or Decimal text
};

// Integers print with to_string and Decimals by their stored text; any other type yields a marker
// text no expectation matches.
std::string numberText(const Value& v) {
    switch (v.type()) {
    case Value::Type::Integer: return std::to_string(v.integer());
    case Value::Type::Unsigned: return std::to_string(v.unsignedInteger());
    case Value::Type::Decimal: return v.decimal().text;
    default: return "not a number: " + v.debugDescription();
    }
}

TEST(JsonReader, NumberForms) {
    using T = Value::Type;
    // "1" followed by 127 zeros, the expected text of 1e127.
    const std::string ones127 = "1" + std::string(127, '0');
    // Integers of up to 18 digits become Unsigned, or Integer when negative, including -0, which
    // stays Integer with value 0. Nineteen or more mantissa digits, or any fraction or exponent,
    // give Decimal. Long mantissas keep 38 significant digits, so the 40-digit case ends in two
    // zeros. 1e164 is 38 digits times 10^127, the largest shown; larger exponents give NaN.
    // Exponents below -128 shrink the mantissa: 1e-129 becomes 0 and 15e-129 comes out as 1e-128.
    const std::vector<NumberCase> cases = {
        {"[0]", T::Unsigned, "0"},
        {"[-0]", T::Integer, "0"},
        {"[5]", T::Unsigned, "5"},
        {"[-5]", T::Integer, "-5"},
        {"[123456789012345678]", T::Unsigned, "123456789012345678"},
        {"[999999999999999999]", T::Unsigned, "999999999999999999"},
        {"[-999999999999999999]", T::Integer, "-999999999999999999"},
        // 19 or more mantissa digits: decimal from the text.
        {"[1234567890123456789]", T::Decimal, "1234567890123456789"},
        {"[12345678901234567890]", T::Decimal, "12345678901234567890"},
        {"[-12345678901234567890]", T::Decimal, "-12345678901234567890"},
        {"[18446744073709551616]", T::Decimal, "18446744073709551616"},
        {"[0.123456789012345678]", T::Decimal, "0.123456789012345678"},
        {"[1234567890.123456789e3]", T::Decimal, "1234567890123.456789"},
        {"[1234567890123456789012345678901234567890]", T::Decimal, "1234567890123456789012345678901234567800"},
        {"[0.00000000000000000000000000001]", T::Decimal, "0.00000000000000000000000000001"},
        // Fractions and exponents: decimal from mantissa and exponent.
        {"[1.5e2]", T::Decimal, "150"},
        {"[1.5]", T::Decimal, "1.5"},
        {"[0.1]", T::Decimal, "0.1"},
        {"[-0.5]", T::Decimal, "-0.5"},
        {"[1.50]", T::Decimal, "1.5"},
        {"[1.0]", T::Decimal, "1"},
        {"[0.0]", T::Decimal, "0"},
        {"[-0.0]", T::Decimal, "0"},
        {"[0e5]", T::Decimal, "0"},
        {"[1e2]", T::Decimal, "100"},
        {"[1E2]", T::Decimal, "100"},
        {"[1e+2]", T::Decimal, "100"},
        {"[1e-2]", T::Decimal, "0.01"},
        {"[2.5E-1]", T::Decimal, "0.25"},
        {"[123.456e-5]", T::Decimal, "0.00123456"},
        {"[-123.456e5]", T::Decimal, "-12345600"},
        {"[1e0]", T::Decimal, "1"},
        {"[1e007]", T::Decimal, "10000000"},
        {"[3.14159]", T::Decimal, "3.14159"},
        {"[10.0]", T::Decimal, "10"},
        {"[100.500]", T::Decimal, "100.5"},
        {"[-12.340]", T::Decimal, "-12.34"},
        {"[0.0012]", T::Decimal, "0.0012"},
        {"[-0.000]", T::Decimal, "0"},
        // The platform decimal's range: powers of ten from -128 to 127 on
        // up to 38 digits; beyond it zero or not-a-number.
        {"[1e127]", T::Decimal, ones127},
        {"[1e164]", T::Decimal, "1" + std::string(164, '0')},
        {"[1e165]", T::Decimal, "NaN"},
        {"[-1e200]", T::Decimal, "NaN"},
        {"[1e99999999999999999999999]", T::Decimal, "NaN"},
        {"[1e-128]", T::Decimal, "0." + std::string(127, '0') + "1"},
        {"[1e-129]", T::Decimal, "0"},
        {"[15e-129]", T::Decimal, "0." + std::string(127, '0') + "1"},
        {"[1e-99999999999999999999999]", T::Decimal, "0"},
    };
    for (const auto& c : cases) {
        // The number must be the array's only member.
        const Value v = element(c.json);
        EXPECT_EQ(v.type(), c.type) << c.json;
        EXPECT_EQ(numberText(v), c.text) << c.json;
    }
}

TEST(JsonReader, FractionsTakeTheCanonicalDecimalForm) {
    // Every shape of plain fraction against the general conversion.
    std::vector<std::string> numbers;
    // Five whole parts, eight fraction shapes and two signs give 80 numbers, each compared with
    // canonicalDecimalFromNumberText applied to the same text.
    for (const char* whole : {"0", "7", "10", "123456", "900000000"})
        for (const char* fraction : {"0", "5", "50", "05", "000", "0001", "123000", "999999999"})
            for (const char* sign : {"", "-"}) numbers.push_back(std::string(sign) + whole + "." + fraction);
    for (const auto& number : numbers) {
        const Value v = element("[" + number + "]");
        ASSERT_EQ(v.type(), Value::Type::Decimal) << number;
        EXPECT_EQ(v.decimal().text, json::canonicalDecimalFromNumberText(number)) << number;
    }
}

TEST(JsonReader, NumbersEndAtTheNextToken) {
    // A number ends at a comma, a blank or a closing bracket; 4e1 reads as 40.
    const Value v = parse("[1,-2,3.5,4e1 , 5 ]");
    ASSERT_EQ(v.array().size(), 5u);
    EXPECT_EQ(v[std::size_t{3}].toDouble(), 40.0);
    // Inside an object a number ends at the closing brace.
    EXPECT_EQ(parse("{\"n\":7}")["n"], Value(7));
}

TEST(JsonReader, LiteralsAndContainers) {
    EXPECT_EQ(parse("[]"), Value(Array{}));
    EXPECT_EQ(parse("{}"), Value(Dictionary{}));
    EXPECT_EQ(parse(" \t\r\n[ ] \n\t "), Value(Array{}));
    const Value v = parse(R"({"a":[1,{"b":null}],"c":true,"d":false,"e":"x"})");
    // null parses to a null Value and true or false to booleans, at any depth.
    EXPECT_EQ(v, Value(Dictionary{{"a", Array{1, Dictionary{{"b", nullptr}}}}, {"c", true}, {"d", false}, {"e", "x"}}));
    EXPECT_TRUE(v["c"].isBool());
    EXPECT_TRUE(v["a"][1]["b"].isNull());
}

TEST(JsonReader, RepeatedKeyKeepsTheLastValue) {
    // A repeated key overwrites in place: the size stays 2 and "a" holds the later 3.
    const Value v = parse(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(v.dictionary().size(), 2u);
    EXPECT_EQ(v["a"], Value(3));
    // Keys alike in length and ends, and empty ones.
    const Value alike = parse(R"({"axb":1,"ayb":2,"":3,"axb":4,"":5})");
    // axb and ayb differ only in the middle character; the second axb and the second empty key
    // overwrite the first ones, leaving three entries.
    EXPECT_EQ(alike, Value(Dictionary{{"axb", 4}, {"ayb", 2}, {"", 5}}));
    EXPECT_EQ(alike.dictionary().size(), 3u);
    std::string big = "{";
    // Forty distinct keys k0 to k39, then a repeat of k7: the count stays 40, k7 takes the string
    // and k39 keeps its number.
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += "\"k7\":\"again\"}";
    const Value b = parse(big);
    EXPECT_EQ(b.dictionary().size(), 40u);
    EXPECT_EQ(b["k7"], Value("again"));
    EXPECT_EQ(b["k39"], Value(39));
}

TEST(JsonReader, KeysKeepTheirOrder) {
    const Value v = parse(R"({"z":1,"a":2,"m":3})");
    std::string keys;
    // Keys come back in insertion order, not sorted: z, a, m.
    for (const auto& [k, unused] : v.dictionary()) keys += k;
    EXPECT_EQ(keys, "zam");
}

TEST(JsonReader, DepthLimit) {
    // 32 levels parse and one more fails; 32 objects around a scalar also stay within the limit.
    EXPECT_TRUE(parse(nested(32, "[", "]")).isArray());
    EXPECT_EQ(errorOf(nested(33, "[", "]")), "Input depth exceeds max depth of 32");
    std::string objects;
    for (int i = 0; i < 32; ++i) objects += "{\"a\":";
    objects += "1";
    for (int i = 0; i < 32; ++i) objects += "}";
    EXPECT_TRUE(parse(objects).isDictionary());

    PVJsonParser parser;
    // A per-parser limit replaces 32: two levels parse, three fail, and the message names the
    // value that was set.
    parser.setMaxDepth(2);
    EXPECT_TRUE(parser.objectWithString("[[1]]").has_value());
    EXPECT_FALSE(parser.objectWithString("[[[1]]]").has_value());
    EXPECT_EQ(parser.error(), "Input depth exceeds max depth of 2");
    // Deep input fails without recursion however deep it goes.
    EXPECT_EQ(errorOf(std::string(1'000'000, '[')), "Input depth exceeds max depth of 32");
}

TEST(JsonReader, BlanksAfterTheValueAndEndOfInputAfterIt) {
    // Blanks after the outermost value are skipped.
    EXPECT_TRUE(parse("[1]  \n").isArray());
    // After the outermost container only the tokens found are judged; a
    // token cut off by the end of the text is not one.
    EXPECT_TRUE(parse("[1] \"unfinished").isArray());
}

TEST(JsonReader, EveryProperPrefixEndsEarly) {
    const std::string text =
        R"({"name":"张伟","n":-12,"d":1.5e2,"big":12345678901234567890,"ok":true,"no":false,)"
        R"("nil":null,"list":[1,{"x":"\u4E2D\uD83D\uDE00\n"}],"e":{}})";
    ASSERT_TRUE(parse(text).isDictionary());
    // Every prefix, from empty to one character short of the whole, fails with the same message,
    // including cuts inside escapes, surrogate pairs, multi-byte characters, numbers and literals.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_EQ(errorOf(std::string_view(text).substr(0, n)), "Unexpected end of input") << n;
}

TEST(JsonReader, JsonValueLogsTheFailure) {
    std::vector<std::string> lines;
    // Collects log lines; the sink is cleared afterwards because it captures a local vector.
    log::setSink([&](log::Level, std::string_view m) { lines.emplace_back(m); });
    EXPECT_FALSE(JSONValue("[1,]").has_value());
    EXPECT_FALSE(JSONValue("").has_value());
    EXPECT_EQ(JSONValue("[1]"), Value(Array{1}));
    // A NUL outside any string is an illegal token start, and the message carries the raw NUL
    // byte, hence the s literal in the expectation.
    EXPECT_FALSE(JSONValue("[\0]"s).has_value());
    log::setSink({});
    // Three failures give three lines; the successful parse logs nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "-JSONValue failed. Error is: Token 'end of array' not expected as array value");
    EXPECT_EQ(lines[1], "-JSONValue failed. Error is: Unexpected end of input");
    EXPECT_EQ(lines[2], "-JSONValue failed. Error is: Illegal start of token [\0]"s);
}

TEST(JsonReader, ErrorObjectInTheParsersDomain) {
    PVJsonParser parser;
    Error error;
    // The optional Error out-parameter is filled on failure with code 0 and the message as its
    // description.
    EXPECT_FALSE(parser.objectWithString("[x]", &error).has_value());
    EXPECT_EQ(error.domain, PVJsonParser::kErrorDomain);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription(), "Illegal start of token [x]");
    // Passing the same Error pointer to a parse that succeeds still returns a value.
    EXPECT_TRUE(parser.objectWithString("[1]", &error).has_value());
}

TEST(JsonReader, StateNamesAndAnswers) {
    // Every state is a shared singleton held by reference; needKey is true only in the two states
    // whose next token must be an object key, and each state maps to the status the parser returns
    // while in it.
    struct Case {
        const PVJsonStreamParserState& state;
        const char* name;
        bool needKey;
        PVJsonStreamParserStatus answer;
    };
    using S = PVJsonStreamParserStatus;
    const Case cases[] = {
        {PVJsonStreamParserStateStart::sharedInstance(), "before outer-most array or object", false, S::WaitingForData},
        {PVJsonStreamParserStateComplete::sharedInstance(), "after outer-most array or object", false, S::Complete},
        {PVJsonStreamParserStateError::sharedInstance(), "in error", false, S::Error},
        {PVJsonStreamParserStateObjectStart::sharedInstance(), "at beginning of object", true, S::WaitingForData},
        {PVJsonStreamParserStateObjectGotKey::sharedInstance(), "after object key", false, S::WaitingForData},
        {PVJsonStreamParserStateObjectSeparator::sharedInstance(), "as object value", false, S::WaitingForData},
        {PVJsonStreamParserStateObjectGotValue::sharedInstance(), "after object value", false, S::WaitingForData},
        {PVJsonStreamParserStateObjectNeedKey::sharedInstance(), "in place of object key", true, S::WaitingForData},
        {PVJsonStreamParserStateArrayStart::sharedInstance(), "at array start", false, S::WaitingForData},
        {PVJsonStreamParserStateArrayGotValue::sharedInstance(), "after array value", false, S::WaitingForData},
        {PVJsonStreamParserStateArrayNeedValue::sharedInstance(), "as array value", false, S::WaitingForData},
    };
    PVJsonStreamParser parser;
    for (const auto& c : cases) {
        EXPECT_STREQ(c.state.name(), c.name);
        EXPECT_EQ(c.state.needKey(), c.needKey) << c.name;
        EXPECT_EQ(c.state.parserShouldReturn(parser), c.answer) << c.name;
        EXPECT_EQ(c.state.isError(), c.answer == S::Error) << c.name;
    }
    // sharedInstance returns the same object on every call.
    EXPECT_EQ(&PVJsonStreamParserStateStart::sharedInstance(), &PVJsonStreamParserStateStart::sharedInstance());
}

// Collects every top-level value in order.
struct Collector : PVJsonStreamParserDelegate {
    std::vector<std::string> found;
    // found keeps debug descriptions, such as "(1)" for an array and "{a = 2}" for an object.
    void foundArray(PVJsonStreamParser&, Value array) override { found.push_back("array " + array.debugDescription()); }
    void foundObject(PVJsonStreamParser&, Value object) override {
        found.push_back("object " + object.debugDescription());
    }
};

// The stacks start empty in the parser's own buffer, every one of them.
TEST(JsonStreamParser, TheStacksLiveInTheParsersBuffer) {
    PVJsonStreamParser parser;
    EXPECT_TRUE(parser.valueStack().empty());
    // Both stacks draw from one polymorphic memory resource that is not the process default.
    EXPECT_EQ(parser.valueStack().get_allocator().resource(), parser.stateStack().get_allocator().resource());
    EXPECT_NE(parser.valueStack().get_allocator().resource(), std::pmr::get_default_resource());
    PVJsonStreamParserAccumulator accumulator;
    parser.setDelegate(&accumulator);
    EXPECT_EQ(parser.parse("[[1, true], {\"a\": null}]"), PVJsonStreamParserStatus::Complete);
    // After a complete parse the value stack is empty again.
    EXPECT_TRUE(parser.valueStack().empty());
}

TEST(JsonStreamParser, ChunksGiveTheSameResultAsOneText) {
    const std::string text = R"( {"name" : "张伟\u4E2D\uD83D\uDE00", "n":[-12, 1.5e2, 12345678901234567890, true,)"
                             R"(false, null, {"deep":[[]]}], "tail":"end"} )";
    const Value whole = parse(text);
    // For every cut from 0 to the full length, the text is fed in two chunks, and the result must
    // equal parsing it whole.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        PVJsonStreamParserAccumulator accumulator;
        PVJsonStreamParser parser;
        parser.setDelegate(&accumulator);
        std::string first = text.substr(0, cut);  // gone before the second chunk comes
        const auto status = parser.parse(first);
        // Overwriting the first chunk after the call checks that the parser kept its own copy of
        // any partial token rather than reading back into this buffer.
        first.assign(first.size(), '#');
        // The text ends with a closing brace and a blank, so at the last two cuts the first chunk
        // may already complete the value; only earlier cuts must still be waiting.
        if (cut < text.size() - 1) {
            EXPECT_EQ(status, PVJsonStreamParserStatus::WaitingForData) << cut;
        }
        // The rest of the text, empty when cut equals its length, must still report Complete and
        // produce the same value.
        EXPECT_EQ(parser.parse(std::string_view(text).substr(cut)), PVJsonStreamParserStatus::Complete) << cut;
        EXPECT_EQ(accumulator.value(), whole) << cut;
    }
}

TEST(JsonStreamParser, ByteByByte) {
    const std::string text = R"({"a":[1,2.5,"\u00e9x"],"b":{"c":null}})";
    PVJsonStreamParserAccumulator accumulator;
    PVJsonStreamParser parser;
    parser.setDelegate(&accumulator);
    PVJsonStreamParserStatus status = PVJsonStreamParserStatus::WaitingForData;
    for (char c : text) status = parser.parse(std::string_view(&c, 1));
    EXPECT_EQ(status, PVJsonStreamParserStatus::Complete);
    EXPECT_EQ(accumulator.value(), parse(text));
}

TEST(JsonStreamParser, ErrorStaysAnError) {
    PVJsonStreamParser parser;
    // The error is reported at the x, without waiting for the closing bracket.
    EXPECT_EQ(parser.parse("[x"), PVJsonStreamParserStatus::Error);
    EXPECT_EQ(parser.error(), "Illegal start of token [x]");
    EXPECT_TRUE(parser.state().isError());
    // Once in the error state, further input cannot bring the parser back.
    EXPECT_EQ(parser.parse("]"), PVJsonStreamParserStatus::Error);
}

TEST(JsonStreamParser, MultipleDocuments) {
    Collector collector;
    PVJsonStreamParser parser;
    parser.setDelegate(&collector);
    parser.setSupportMultipleDocuments(true);
    // Each finished top-level value is reported and the parser goes back to waiting; the third
    // array arrives split across two calls.
    EXPECT_EQ(parser.parse("[1] {\"a\":2}\n[3"), PVJsonStreamParserStatus::WaitingForData);
    EXPECT_EQ(parser.parse("]"), PVJsonStreamParserStatus::WaitingForData);
    EXPECT_EQ(collector.found, (std::vector<std::string>{"array (1)", "object {a = 2}", "array (3)"}));
}

TEST(JsonStreamParser, LevelsToSkipReportTheMembers) {
    Collector collector;
    PVJsonStreamParser parser;
    parser.setDelegate(&collector);
    // Skipping one level reports each member of the top container instead of the container; arrays
    // come through foundArray, and objects and scalars through foundObject, so 7 appears as
    // "object 7".
    parser.setLevelsToSkip(1);
    EXPECT_EQ(parser.parse(R"([[1],{"k":"v"},7,"s"])"), PVJsonStreamParserStatus::Complete);
    EXPECT_EQ(collector.found,
              (std::vector<std::string>{"array (1)", "object {k = \"v\"}", "object 7", "object \"s\""}));

    Collector members;
    PVJsonStreamParser objects;
    objects.setDelegate(&members);
    objects.setLevelsToSkip(1);
    // For an object, its members' values are reported and their keys are not.
    EXPECT_EQ(objects.parse(R"({"a":1,"b":[2]})"), PVJsonStreamParserStatus::Complete);
    EXPECT_EQ(members.found, (std::vector<std::string>{"object 1", "array (2)"}));
}

TEST(JsonTokeniser, TokensAndNames) {
    PVJsonTokeniser tokeniser;
    // Blanks separate the tokens; the blank after 12 ends the number, and the trailing blank lets
    // the last literal end.
    tokeniser.appendData(R"([ ] { } , : 12 "s" true false null )");
    using T = PVJsonTokeniserToken;
    const std::vector<std::pair<T, const char*>> expected = {
        {T::ArrayStart, "start of array"},   {T::ArrayEnd, "end of array"},
        {T::ObjectStart, "start of object"}, {T::ObjectEnd, "end of object"},
        {T::ValueSeparator, "value separator"}, {T::KeyValueSeparator, "key-value separator"},
        {T::Number, "number"},               {T::String, "string"},
        {T::True, "boolean"},                {T::False, "boolean"},
        {T::Null, "null"},
    };
    PVJsonTokenValue value;
    for (const auto& [token, name] : expected) {
        // true and false are separate tokens that share the name "boolean".
        EXPECT_EQ(tokeniser.getToken(value), token);
        EXPECT_STREQ(PVJsonTokenName(token), name);
    }
    // Once the tokens are used up, the tokeniser reports EndOfInput.
    EXPECT_EQ(tokeniser.getToken(value), T::EndOfInput);
}

}  // namespace
}  // namespace pv
