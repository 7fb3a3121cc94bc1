// The JSON writer: compact output, escapes, number forms,
// messages, depth limit, readable output and round trips with the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/object_json_writing.h"
#include "json/pv_json_parser.h"
#include "json/pv_json_stream_writer.h"
#include "json/pv_json_writer.h"
#include "json/string_json_parsing.h"
#include "core/log.h"
#include "core/text.h"

namespace pv {
namespace {

using namespace std::string_literals;

// Writes one value with a fresh writer and expects success; on failure the test reports the
// value's debug description and the writer's error, and the helper returns an empty string so the
// caller's comparison also fails.
std::string write(const Value& v) {
    PVJsonWriter writer;
    auto text = writer.stringWithObject(v);
    EXPECT_TRUE(text.has_value()) << v.debugDescription() << ": " << writer.error();
    return text.value_or("");
}

// Expects the write to fail and returns the writer's error text; the default depth of 32 is the
// limit the depth tests rely on. gtest streams `*text` only when the expectation fails, which is
// exactly when `text` holds a value.
std::string errorOf(const Value& v, unsigned maxDepth = 32) {
    PVJsonWriter writer;
    writer.setMaxDepth(maxDepth);
    const auto text = writer.stringWithObject(v);
    EXPECT_FALSE(text.has_value()) << *text;
    return writer.error();
}

// Starts from one empty array (one level) and wraps it once per loop pass. For example, levels = 3
// gives [[[]]], three levels deep, and any levels of 1 or less gives [].
Value nestedArrays(int levels) {
    Value v = Array{};
    for (int i = 1; i < levels; ++i) v = Array{v};
    return v;
}

// Keys are written in the dictionary's insertion order, not sorted: z, a, m come out as given.
// Empty containers have nothing between their brackets.
TEST(JsonWriter, CompactInTheDictionarysOrder) {
    EXPECT_EQ(write(Dictionary{{"list", Array{1, true, nullptr, "x"}}}), R"({"list":[1,true,null,"x"]})");
    EXPECT_EQ(write(Dictionary{{"z", 1}, {"a", 2}, {"m", Dictionary{}}}), R"({"z":1,"a":2,"m":{}})");
    EXPECT_EQ(write(Array{}), "[]");
    EXPECT_EQ(write(Dictionary{}), "{}");
    EXPECT_EQ(write(Array{Array{}, Dictionary{}, false}), "[[],{},false]");
}

// One string and the exact JSON string literal the writer must produce for it.
struct StringCase {
    std::string text;
    std::string json;
};

TEST(JsonWriter, StringEscapes) {
    const std::vector<StringCase> cases = {
        {"a\t\"/b", R"("a\t\"/b")"},
        {"\\", R"("\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x1f", R"("\u001f")"},
        {"\x01\x0b\x0e", R"("\u0001\u000b\u000e")"},
        {"\0"s, R"("\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"张伟 😀", "\"张伟 😀\""},  // UTF-8 bytes, no escapes
        {"", R"("")"},
        {"plain text that is long enough", R"("plain text that is long enough")"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(Array{c.text}), "[" + c.json + "]") << c.json;
    // Every control byte.
    for (int c = 0; c < 0x20; ++c) {
        const std::string json = write(Array{std::string(1, static_cast<char>(c))});
        EXPECT_EQ(json.size() == 6 || json.size() == 10, true) << c << ": " << json;
        EXPECT_EQ(JSONValue(json), Value(Array{std::string(1, static_cast<char>(c))})) << c;
    }
    // Escaping applies to dictionary keys as well as to values.
    EXPECT_EQ(write(Dictionary{{"k\"ey", "v"}}), R"({"k\"ey":"v"})");
    // Escapes among long clean runs, every one of them growing the text most.
    std::string text, json = "\"";
    for (std::size_t run = 1; run < 200; run += 13) {
        text += std::string(run, 'a') + "\x1f" + std::string(run % 9, 'b') + "\n\"";
        json += std::string(run, 'a') + R"(\u001f)" + std::string(run % 9, 'b') + R"(\n\")";
    }
    json += "\"";
    EXPECT_EQ(write(Array{text}), "[" + json + "]");
    EXPECT_EQ(write(Array{std::string(1000, '\x01')}).size(), 2 + 2 + 6 * 1000u);
}

struct NumberCase {
    Value value;
    std::string json;
};

TEST(JsonWriter, Numbers) {
    // 64-bit integers come out exactly at both ends of their ranges. The double texts match
    // printf's %.17g: 0.1 shows its 17-digit form, integral values drop the fraction (-2.0 → -2),
    // -0.0 keeps its sign and exponents carry a sign and at least two digits (e-08). Decimals
    // print their own digits.
    const std::vector<NumberCase> cases = {
        {1, "1"},
        {-5, "-5"},
        {0, "0"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {1.5, "1.5"},
        {0.1, "0.10000000000000001"},
        {-2.0, "-2"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e300, "1.0000000000000001e+300"},
        {1e-7, "9.9999999999999995e-08"},
        {Decimal{"150"}, "150"},
        {Decimal{"-0.015"}, "-0.015"},
        {Decimal{"12345678901234567890"}, "12345678901234567890"},
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(Array{c.value}), "[" + c.json + "]") << c.json;
}

// Parsing turns 1.5e2 into 150 and 0.0 into 0. 1e-128 becomes 0. followed by 127 zeros and a 1,
// and 1e127 becomes a 1 followed by 127 zeros. In -1.23456789012345678e-110 the first digit lands
// at the 110th place after the point, hence 109 zeros before it.
TEST(JsonWriter, ParsedDecimalsComeBackInTheirCanonicalText) {
    // Read fractions are kept inline; both writers must give their full text,
    // up to the longest the decimal's range allows.
    const std::string tiny = "-0." + std::string(109, '0') + "123456789012345678";
    const std::string text = "[1.5e2,-0.25,0.0,1e-128,1e127,-1.23456789012345678e-110,123456789.012345678]";
    const std::string expected = "[150,-0.25,0,0." + std::string(127, '0') + "1,1" + std::string(127, '0') + "," +
                                 tiny + ",123456789.012345678]";
    const auto parsed = JSONValue(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(write(*parsed), expected);
    PVJsonStreamWriterAccumulator accumulator;
    PVJsonStreamWriter stream;
    stream.setDelegate(&accumulator);
    // `array()` is valid here because the parsed text's top level is an array. The stream writer
    // must produce the same bytes as PVJsonWriter.
    ASSERT_TRUE(stream.writeArray(parsed->array())) << stream.error();
    EXPECT_EQ(accumulator.data(), expected);
}

// A value that must fail to write, with the exact error text errorOf should return for it.
struct ErrorCase {
    Value value;
    std::string message;
};

TEST(JsonWriter, CompactTextIsTheStreamWritersByteForByte) {
    // Plain trees are written straight out; the stream writer is the reference.
    std::string controls;
    // All 32 control bytes, 0x00 to 0x1f, in one string.
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    std::string longEscapes;  // past the escape cache and the escaper's buffer
    // Each repetition is 9 bytes (a quote, a newline, 0x01, a three-byte UTF-8 character and a
    // slash among plain letters), giving 2700 bytes with dense escapes.
    for (int i = 0; i < 300; ++i) longEscapes += "ab\"\n\x01\xE4\xB8\xAD/";
    Array boundaries;  // clean runs that end near the escaper's buffer edge
    // For k = 496 to 519, 24 strings each put two escapes between two runs of k plain bytes.
    for (std::size_t k = 496; k < 520; ++k) boundaries.push_back(std::string(k, 'a') + "\x1f\"" + std::string(k, 'b'));
    Array many;  // long enough for the output to be sized from its first elements
    // Every index divisible by 3 holds a string of i % 40 'z's, starting with an empty string at
    // 0, and the others hold integers, so types alternate through all 300 elements.
    for (int i = 0; i < 300; ++i) many.push_back(i % 3 ? Value(i) : Value(std::string(static_cast<std::size_t>(i % 40), 'z')));
    const Value tree = Dictionary{
        {"many", many},
        {"boundaries", boundaries},
        {"strings", Array{"", "plain", controls, "tab\tquote\"back\\slash/", "\xE4\xB8\xAD\xF0\x9F\x98\x80",
                          std::string(100, 'x') + "\n", longEscapes}},
        {"numbers", Array{0, -1, std::uint64_t{18446744073709551615ull}, 1.5, 0.1, -2.5e-300, Decimal{"12.34"},
                          Decimal{"-0.001"}, true, false, nullptr}},
        {"nested", Dictionary{{"a\"key", Array{Array{}, Dictionary{}}}, {controls, Dictionary{{"x", 1}}}}},
    };
    std::string reference;
    {
        PVJsonStreamWriterAccumulator accumulator;
        PVJsonStreamWriter stream;
        stream.setDelegate(&accumulator);
        ASSERT_TRUE(stream.writeObject(tree.dictionary())) << stream.error();
        reference = accumulator.data();
    }
    EXPECT_EQ(write(tree), reference);
    // Two copies of the tree in one array must equal the reference twice, joined by a comma.
    EXPECT_EQ(write(Array{tree, tree}), "[" + reference + "," + reference + "]");
}

TEST(JsonWriter, EveryErrorMessage) {
    const double inf = std::numeric_limits<double>::infinity();
    // Any top-level value that is neither an array nor a dictionary is refused with one generic
    // message, strings and null included. Nested Data and Date name their type, and non-finite
    // numbers, including a NaN decimal, are refused. 33 nested arrays pass the default limit of
    // 32, and so do 32 arrays inside a dictionary, because the dictionary adds a level.
    const std::vector<ErrorCase> cases = {
        {"string", "Not valid type for JSON"},
        {1, "Not valid type for JSON"},
        {1.5, "Not valid type for JSON"},
        {true, "Not valid type for JSON"},
        {nullptr, "Not valid type for JSON"},
        {Data{1, 2}, "Not valid type for JSON"},
        {Date{0}, "Not valid type for JSON"},
        {Array{Data{1, 2}}, "JSON serialisation not supported for Data"},
        {Dictionary{{"when", Date{5}}}, "JSON serialisation not supported for Date"},
        {Array{inf}, "+Infinity is not a valid number in JSON"},
        {Array{-inf}, "-Infinity is not a valid number in JSON"},
        {Array{std::nan("")}, "NaN is not a valid number in JSON"},
        {Dictionary{{"n", Decimal{"NaN"}}}, "NaN is not a valid number in JSON"},
        {nestedArrays(33), "Nested too deep"},
        {Dictionary{{"a", nestedArrays(32)}}, "Nested too deep"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.value), c.message) << c.value.debugDescription();
}

TEST(JsonWriter, DepthLimit) {
    // Exactly 32 levels is allowed. A limit of 2 refuses 3 levels, and a limit of 0 places no
    // limit, so 100 levels succeed.
    EXPECT_EQ(write(nestedArrays(32)), std::string(32, '[') + std::string(32, ']'));
    EXPECT_EQ(errorOf(nestedArrays(33)), "Nested too deep");
    EXPECT_EQ(errorOf(nestedArrays(3), 2), "Nested too deep");
    PVJsonWriter unlimited;
    unlimited.setMaxDepth(0);
    EXPECT_TRUE(unlimited.stringWithObject(nestedArrays(100)).has_value());
}

TEST(JsonWriter, KeyThatIsNotAString) {
    PVJsonStreamWriterAccumulator accumulator;
    PVJsonStreamWriter writer;
    writer.setDelegate(&accumulator);
    // The pair form of writeObject takes Value keys. A non-string key fails, and the message
    // includes that key's text.
    EXPECT_FALSE(writer.writeObject(std::vector<std::pair<Value, Value>>{{"a", 1}, {Value(2), "x"}}));
    EXPECT_EQ(writer.error(), "JSON object key must be string: 2");

    // A second writer with only string keys succeeds, sharing the accumulator.
    PVJsonStreamWriter strings;
    strings.setDelegate(&accumulator);
    EXPECT_TRUE(strings.writeObject(std::vector<std::pair<Value, Value>>{{"a", 1}, {"b", "x"}}));
}

TEST(JsonWriter, StreamWriterItemsWhereAKeyBelongs) {
    PVJsonStreamWriterAccumulator accumulator;
    PVJsonStreamWriter writer;
    writer.setDelegate(&accumulator);
    // Just after an object opens, only a string is accepted, because it must be a key. Each
    // refused call leaves the writer usable, and none adds bytes to the output.
    ASSERT_TRUE(writer.writeObjectOpen());
    EXPECT_FALSE(writer.writeNumber(1));
    EXPECT_EQ(writer.error(), "JSON object key must be string");
    EXPECT_FALSE(writer.writeNull());
    EXPECT_FALSE(writer.writeBool(true));
    EXPECT_FALSE(writer.writeArrayOpen());
    EXPECT_FALSE(writer.writeObjectOpen());
    ASSERT_TRUE(writer.writeString("k"));
    ASSERT_TRUE(writer.writeNumber(1));
    // After a key and its value, the next item is again in key position, so a number is refused.
    EXPECT_FALSE(writer.writeNumber(2));  // a key again
    ASSERT_TRUE(writer.writeString("k2"));
    ASSERT_TRUE(writer.writeValue(Array{"v"}));
    ASSERT_TRUE(writer.writeObjectClose());
    EXPECT_EQ(accumulator.data(), R"({"k":1,"k2":["v"]})");
}

TEST(JsonWriter, StreamIsClosedAfterTheTopLevelContainer) {
    PVJsonStreamWriterAccumulator accumulator;
    PVJsonStreamWriter writer;
    writer.setDelegate(&accumulator);
    // Once the top-level container closes, every further write fails with "Stream is closed" and
    // appends nothing.
    ASSERT_TRUE(writer.writeArray(Array{1}));
    EXPECT_FALSE(writer.writeArrayOpen());
    EXPECT_EQ(writer.error(), "Stream is closed");
    EXPECT_FALSE(writer.writeString("x"));
    EXPECT_EQ(writer.error(), "Stream is closed");
    EXPECT_FALSE(writer.writeArrayClose());
    EXPECT_EQ(accumulator.data(), "[1]");
}

// A delegate that notes how many bytes it had when each write returned.
struct CountingDelegate : PVJsonStreamWriterDelegate {
    // Everything received so far, in order.
    std::string bytes;
    // How many times the writer handed over bytes, used to show that output is batched.
    int calls = 0;
    void appendBytes(PVJsonStreamWriter&, const char* b, std::size_t n) override {
        bytes.append(b, n);
        ++calls;
    }
};

// Each write call hands all of its bytes to the delegate before returning, even for a string
// longer than the writer's buffer, so the delegate's text is always complete between calls.
TEST(JsonWriter, DelegateHasTheBytesWhenEachWriteReturns) {
    CountingDelegate delegate;
    PVJsonStreamWriter writer;
    writer.setDelegate(&delegate);
    ASSERT_TRUE(writer.writeArrayOpen());
    EXPECT_EQ(delegate.bytes, "[");
    ASSERT_TRUE(writer.writeString("a"));
    EXPECT_EQ(delegate.bytes, "[\"a\"");
    const std::string longText(10000, 'x');  // longer than the writer's buffer
    ASSERT_TRUE(writer.writeString(longText));
    EXPECT_EQ(delegate.bytes, "[\"a\",\"" + longText + "\"");
    ASSERT_TRUE(writer.writeValue(Dictionary{{"k", Array{1, 2}}}));
    ASSERT_TRUE(writer.writeArrayClose());
    EXPECT_EQ(delegate.bytes, "[\"a\",\"" + longText + "\",{\"k\":[1,2]}]");
    // Calling appendBytes directly, outside any write, reaches the delegate at once.
    writer.appendBytes("!", 1);  // outside any write call: handed on at once
    EXPECT_EQ(delegate.bytes.back(), '!');

    // A whole document reaches the delegate in a few large pieces.
    CountingDelegate big;
    PVJsonStreamWriter bulk;
    bulk.setDelegate(&big);
    Array many;
    // 5000 small dictionaries reach the delegate in fewer than 100 calls, and the bytes match
    // JSONRepresentation exactly.
    for (int i = 0; i < 5000; ++i) many.push_back(Dictionary{{"i", i}, {"s", "张伟"}});
    ASSERT_TRUE(bulk.writeArray(many));
    EXPECT_LT(big.calls, 100);
    EXPECT_EQ(big.bytes, *JSONRepresentation(many));
}

TEST(JsonWriter, ProxyStandsInForBytesAndDates) {
    PVJsonWriter writer;
    // The proxy is asked about values that JSON cannot represent, and either returns a replacement
    // or nullopt to refuse. A Date becomes a dictionary, which is also valid at the top level. A
    // one-byte Data is replaced by another Data that would itself need a proxy, and that second
    // step is refused with the same Data message.
    writer.setProxyForJson([](const Value& v) -> std::optional<Value> {
        if (v.isDate()) return Dictionary{{"$date", v.date().secondsSince1970}};
        if (v.isData() && v.data().size() == 1) return Data{};  // a proxy needing a proxy is refused
        return std::nullopt;
    });
    EXPECT_EQ(writer.stringWithObject(Array{Date{2.5}}), R"([{"$date":2.5}])");
    EXPECT_EQ(writer.stringWithObject(Date{1}), R"({"$date":1})");
    EXPECT_FALSE(writer.stringWithObject(Array{Data{1, 2}}).has_value());
    EXPECT_EQ(writer.error(), "JSON serialisation not supported for Data");
    EXPECT_FALSE(writer.stringWithObject(Array{Data{1}}).has_value());
    EXPECT_EQ(writer.error(), "JSON serialisation not supported for Data");
    EXPECT_TRUE(writer.stringWithObject(Array{1}).has_value());
    // A successful call leaves the error empty, so the error from the previous failure does not
    // persist.
    EXPECT_EQ(writer.error(), "");  // cleared by each call
}

TEST(JsonWriter, HumanReadable) {
    PVJsonWriter writer;
    writer.setHumanReadable(true);
    const auto text = writer.stringWithObject(Dictionary{{"a", Array{1, 2}}, {"b", Dictionary{}}});
    // Readable output indents two spaces per level, puts ": " after each key and one item per
    // line. An empty dictionary prints as an opening brace, a newline and the closing brace at the
    // parent's indent. The reader must accept the result.
    EXPECT_EQ(text, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\n  }\n}");
    EXPECT_EQ(JSONValue(*text), Value(Dictionary{{"a", Array{1, 2}}, {"b", Dictionary{}}}));
}

TEST(JsonWriter, SortedKeysFollowUtf16Order) {
    PVJsonWriter writer;
    writer.setSortKeys(true);
    // U+FF21 sorts after U+1F600 in UTF-16 (its surrogates start at D83D), before it in UTF-8.
    const Dictionary d{{"b", 1}, {"a", 2}, {"C", 3}, {"\xef\xbc\xa1", 4}, {"😀", 5}};
    // Sorted by UTF-16 code units: "C" (0x43) < "a" < "b" < 😀 (lead unit D83D) < U+FF21.
    EXPECT_EQ(writer.stringWithObject(d), "{\"C\":3,\"a\":2,\"b\":1,\"😀\":5,\"\xef\xbc\xa1\":4}");
}

TEST(JsonWriter, ErrorObjectInTheWritersDomain) {
    PVJsonWriter writer;
    Error error;
    // Passing an Error pointer fills it with the writer's domain, code 0 and the same message that
    // error() returns.
    EXPECT_FALSE(writer.stringWithObject(Value("x"), &error).has_value());
    EXPECT_EQ(error.domain, PVJsonWriter::kErrorDomain);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
}

TEST(JsonWriter, JsonRepresentationLogsTheFailure) {
    std::vector<std::string> lines;
    // The sink captures log lines by reference, and it is reset before the assertions so that an
    // early return cannot leave it pointing at the destroyed vector. A failed JSONRepresentation
    // logs exactly one line, and a successful one logs nothing.
    log::setSink([&](log::Level, std::string_view m) { lines.emplace_back(m); });
    EXPECT_FALSE(JSONRepresentation(Value(3)).has_value());
    EXPECT_EQ(JSONRepresentation(Array{3}), "[3]");
    log::setSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "-JSONRepresentation failed. Error is: Not valid type for JSON");
}

TEST(JsonRoundTrip, ValuesSurviveWriteThenRead) {
    const std::vector<Value> values = {
        Dictionary{{"error_code", 0},
                   {"error_message", ""},
                   {"data", Dictionary{{"friends", Array{Dictionary{{"name", "张伟"},
                                                                     {"uid", 12345},
                                                                     {"online", true},
                                                                     {"score", -3},
                                                                     {"rate", Decimal{"0.25"}},
                                                                     {"avatar", "http://x/y.png"},
                                                                     {"remark", nullptr}}}}}}},
        Array{"\x01\"\\\b\f\n\r\t/", "😀中", std::string("a\0b", 3)},
        Array{Value(std::numeric_limits<std::uint64_t>::max()), Value(std::numeric_limits<std::int64_t>::min())},
        Array{Decimal{"12345678901234567890123456789012345678"}, Decimal{"-0.00001"}},
        nestedArrays(32),
    };
    // Each value written compactly and read back must compare equal: Unicode, an embedded NUL,
    // 64-bit extremes, a 38-digit decimal and 32 levels of nesting.
    for (const auto& v : values) {
        const auto text = JSONRepresentation(v);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(JSONValue(*text), v) << *text;
    }
    // Doubles come back as decimals of the same value, within the range of
    // the platform's decimal numbers (powers of ten from -128 to 127).
    for (double d : {0.1, 1.5, -2.75, 1e100, 1e-100, 123456.789, -0.0}) {
        // Element 0 of the re-read array is converted back to double and must equal the original.
        const auto back = JSONValue(*JSONRepresentation(Array{d}));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ((*back)[std::size_t{0}].toDouble(), d);
    }
}

TEST(JsonRoundTrip, EveryCodePoint) {
    std::string all;
    // Code points are stepped by 1 below U+3000 and by 7 above it, skipping the surrogate range
    // D800–DFFF, whose values cannot be encoded alone in UTF-8.
    for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 7)) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text::appendUtf8(all, c);
    }
    const auto text = JSONRepresentation(Array{all});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(JSONValue(*text), Value(Array{all}));
}

TEST(JsonRoundTrip, CompactTextsSurviveReadThenWrite) {
    const std::vector<std::string> texts = {
        R"({"a":[1,-2,true,false,null,"x"],"b":{"c":{}}})",
        R"([12345678901234567890,150,0.25,-0.5,"\u0001\"\\\n"])",
        R"(["张伟","😀","/"])",
        R"([[],[[]],{}])",
    };
    for (const auto& t : texts) {
        const auto v = JSONValue(t);
        ASSERT_TRUE(v.has_value()) << t;
        EXPECT_EQ(JSONRepresentation(*v), t);
    }
}

}  // namespace
}  // namespace pv
