#include "ui/input/pasted_text.h"

#include <unicode/utf8.h>

#include "core/text.h"

namespace pv {

namespace {

// Line breaks as Unicode counts them (CR LF is one, taken together).
bool isLineBreak(UChar32 c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

std::string pastedText(const std::string& utf8, bool multiLine) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    std::string out;
    bool breakPending = false;  // one line: a break waits for text after it
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // not UTF-8
        if (isLineBreak(c)) {
            if (c == '\r' && i < length && bytes[i] == '\n') ++i;
            if (multiLine)
                out += '\n';
            else
                breakPending = !out.empty();
            continue;
        }
        if (breakPending) {
            out += ' ';
            breakPending = false;
        }
        if (c == '\t')
            out += ' ';
        else if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xA0))
            text::appendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace pv
