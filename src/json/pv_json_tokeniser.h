// PVJsonTokeniser: JSON tokens from a PVJsonUTF8Stream.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "json/pv_json_utf8_stream.h"
#include "core/value.h"

namespace pv {

enum class PVJsonTokeniserToken {
    Error,
    EndOfInput,
    ArrayStart,
    ArrayEnd,
    ObjectStart,
    ObjectEnd,
    ValueSeparator,
    KeyValueSeparator,
    Number,
    String,
    True,
    False,
    Null,
};

// The token's name in messages ("start of array", "boolean", ...).
const char* PVJsonTokenName(PVJsonTokeniserToken token);

// What a string or number token carries. The string is valid until the next
// getToken (it points into the stream or into the tokeniser's own buffer).
struct PVJsonTokenValue {
    std::string_view string;
    Value number;
};

class PVJsonTokeniser {
public:
    void appendData(std::string_view data) { stream_.appendData(data); }

    // The next token; for strings and numbers its value. Running out of
    // bytes inside a token gives EndOfInput and leaves the token unread, so
    // that it is read again once more bytes are appended. Error sets error().
    // Blanks and the one-byte tokens, half of most texts, are read inline.
    PVJsonTokeniserToken getToken(PVJsonTokenValue& value) {
        const char* const begin = stream_.bytes();
        const char* const end = begin + stream_.length();
        const char* p = begin + stream_.index();
        while (p != end && static_cast<Byte>(*p) <= ' ' && isBlank(*p)) ++p;
        if (p != end) {
            const PVJsonTokeniserToken token = kOneByteTokens[static_cast<Byte>(*p)];
            if (token != PVJsonTokeniserToken::Error) {
                stream_.setIndex(static_cast<std::size_t>(p + 1 - begin));
                return token;
            }
        }
        stream_.setIndex(static_cast<std::size_t>(p - begin));
        return getLongerToken(value);
    }

    const std::string& error() const { return error_; }
    PVJsonUTF8Stream& stream() { return stream_; }

private:
    using Byte = unsigned char;

    static bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // The token of each byte that is a whole token by itself; Error for the others.
    static constexpr std::array<PVJsonTokeniserToken, 256> kOneByteTokens = [] {
        std::array<PVJsonTokeniserToken, 256> t{};
        t.fill(PVJsonTokeniserToken::Error);
        t['['] = PVJsonTokeniserToken::ArrayStart;
        t[']'] = PVJsonTokeniserToken::ArrayEnd;
        t['{'] = PVJsonTokeniserToken::ObjectStart;
        t['}'] = PVJsonTokeniserToken::ObjectEnd;
        t[','] = PVJsonTokeniserToken::ValueSeparator;
        t[':'] = PVJsonTokeniserToken::KeyValueSeparator;
        return t;
    }();

    // Any other token, or the end of the input, at the read index (past blanks).
    PVJsonTokeniserToken getLongerToken(PVJsonTokenValue& value);
    PVJsonTokeniserToken getStringToken(const Byte*& p, const Byte* end, PVJsonTokenValue& value);
    PVJsonTokeniserToken getNumberToken(const Byte*& p, const Byte* end, PVJsonTokenValue& value);
    PVJsonTokeniserToken match(const Byte*& p, const Byte* end, std::string_view word, PVJsonTokeniserToken token);
    PVJsonTokeniserToken fail(std::string message);
    [[gnu::cold]] PVJsonTokeniserToken failIllegalStart(unsigned char byte);

    PVJsonUTF8Stream stream_;
    std::string error_;
    std::string unescaped_;  // room where a string with escapes is rebuilt
};

}  // namespace pv
