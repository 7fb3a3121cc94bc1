// PVJsonTokeniser: JSON tokens from a PVJsonUTF8Stream.
#pragma once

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
    PVJsonTokeniserToken getToken(PVJsonTokenValue& value);

    const std::string& error() const { return error_; }
    PVJsonUTF8Stream& stream() { return stream_; }

private:
    using Byte = unsigned char;
    PVJsonTokeniserToken getStringToken(const Byte*& p, const Byte* end, PVJsonTokenValue& value);
    PVJsonTokeniserToken getNumberToken(const Byte*& p, const Byte* end, PVJsonTokenValue& value);
    PVJsonTokeniserToken match(const Byte*& p, const Byte* end, std::string_view word, PVJsonTokeniserToken token);
    PVJsonTokeniserToken fail(std::string message);

    PVJsonUTF8Stream stream_;
    std::string error_;
    std::string unescaped_;  // a string with escapes, rebuilt here
};

}  // namespace pv
