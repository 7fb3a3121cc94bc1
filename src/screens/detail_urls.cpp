#include "screens/detail_urls.h"

#include <cctype>

#include "core/percent_coding.h"

namespace pv {

namespace {

constexpr const char* kMapSearch = "http://maps.google.com/maps?q=";
// What stays of the characters a URL may hold once "!*'();:@&=+$,/?%#[]"
// are escaped as well.
constexpr PercentKeptBytes kMapQueryKept = PercentKeptBytes::alphanumericsAnd("-._~");

}  // namespace

std::string mapSearchURL(std::string_view text) { return kMapSearch + percentEncode(text, kMapQueryKept); }

std::string telURL(std::string_view number) {
    std::string out = "tel://";
    for (char c : number)
        if (c != ' ' && c != '-' && c != '(' && c != ')') out += c;
    return out;
}

std::optional<std::string> formedURL(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text) {
        // What a URL may not hold unescaped: controls, blanks, non-ASCII and
        // the characters URLs reserve for delimiting them.
        if (c <= 0x20 || c >= 0x7f) return std::nullopt;
        if (std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos) return std::nullopt;
    }
    // "%" must start an escape.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                               !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
            return std::nullopt;
    return std::string(text);
}

}  // namespace pv
