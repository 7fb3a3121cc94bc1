// libFuzzer target for the JSON reader. Besides "no crash, no
// out-of-bounds read", every input must keep these promises:
//  - a failure has one of the reader's messages; a success only UTF-8 strings;
//  - feeding the text in two chunks ends exactly as feeding it at once;
//  - what was read, written again and read back, is the same value, and
//    writing that gives the same text.
// Any broken promise aborts with a note on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/pv_json_parser.h"
#include "json/pv_json_stream_parser.h"
#include "json/pv_json_writer.h"
#include "core/text.h"

namespace {

using pv::Value;

[[noreturn]] void broken(const char* promise, std::string_view detail) {
    std::fprintf(stderr, "json_reader_fuzz: %s: %.*s\n", promise, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool isKnownErrorMessage(const std::string& m) {
    static const char* const kPrefixes[] = {
        "Unexpected end of input", "Token '", "Input depth exceeds max depth of ", "Expected '",
        "Leading + is illegal in number", "Illegal start of token [", "Broken Unicode encoding",
        "Unescaped control character [0x", "Illegal escape character", "Invalid hex quad",
        "Missing low character in surrogate pair", "Invalid low character in surrogate pair",
        "Invalid high character in surrogate pair", "Leading zero is illegal in number",
        "No digits after decimal point", "No digits in exponent", "No digits after initial minus",
    };
    for (const char* prefix : kPrefixes)
        if (m.rfind(prefix, 0) == 0) return pv::text::isValidUtf8(m);
    return false;
}

bool allStringsAreUtf8(const Value& v) {
    switch (v.type()) {
    case Value::Type::String: return pv::text::isValidUtf8(v.string());
    case Value::Type::Array:
        for (const auto& e : v.array())
            if (!allStringsAreUtf8(e)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [k, e] : v.dictionary())
            if (!pv::text::isValidUtf8(k) || !allStringsAreUtf8(e)) return false;
        return true;
    default: return true;
    }
}

// The outcome of a parse: the value, or the failure's text.
struct Outcome {
    std::optional<Value> value;
    std::string error;
};

Outcome parseInTwoChunks(std::string_view text, std::size_t cut) {
    pv::PVJsonStreamParserAccumulator accumulator;
    pv::PVJsonStreamParser parser;
    parser.setDelegate(&accumulator);
    // The first chunk lives in its own buffer that is gone before the second
    // one comes, so a parser that kept pointing into it reads freed memory.
    auto first = std::make_unique<std::string>(text.substr(0, cut));
    auto status = parser.parse(*first);
    first.reset();
    if (status != pv::PVJsonStreamParserStatus::Error) status = parser.parse(text.substr(cut));
    switch (status) {
    case pv::PVJsonStreamParserStatus::Complete: return {accumulator.value(), {}};
    case pv::PVJsonStreamParserStatus::WaitingForData: return {std::nullopt, "Unexpected end of input"};
    case pv::PVJsonStreamParserStatus::Error: break;
    }
    return {std::nullopt, parser.error()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    pv::PVJsonParser parser;
    const std::optional<Value> value = parser.objectWithData(text);
    if (value) {
        if (!value->isArray() && !value->isDictionary()) broken("top level is a container", text);
        if (!allStringsAreUtf8(*value)) broken("strings are UTF-8", text);
    } else if (!isKnownErrorMessage(parser.error())) {
        broken("failures use the reader's messages", parser.error());
    }

    // Two chunks, cut at a place the input chooses.
    const std::size_t cut = size == 0 ? 0 : (static_cast<std::size_t>(data[size - 1]) * 7919u + size / 2) % (size + 1);
    const Outcome chunked = parseInTwoChunks(text, cut);
    if (value.has_value() != chunked.value.has_value()) broken("chunks end as one text (success)", text);
    if (value && !(*value == *chunked.value)) broken("chunks end as one text (value)", text);
    if (!value && parser.error() != chunked.error) broken("chunks end as one text (message)", chunked.error);

    if (value) {
        pv::PVJsonWriter writer;
        const auto written = writer.stringWithObject(*value);
        if (!written) {
            // Only a decimal out of the platform's range cannot be written.
            if (writer.error() != "NaN is not a valid number in JSON") broken("what was read can be written", writer.error());
            return 0;
        }
        pv::PVJsonParser again;
        const auto reread = again.objectWithData(*written);
        if (!reread) broken("what was written can be read", again.error());
        if (!(*reread == *value)) broken("read, write, read gives the same value", *written);
        pv::PVJsonWriter writer2;
        if (writer2.stringWithObject(*reread) != written) broken("writing is stable", *written);
    }
    return 0;
}
