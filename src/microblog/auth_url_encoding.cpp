#include "microblog/auth_url_encoding.h"

#include <array>

namespace pv {

namespace {

constexpr auto kUnreserved = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~';
    return table;
}();

inline bool isUnreserved(unsigned char c) { return kUnreserved[c]; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string URLEncodedString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Signing encodes every pair two or three times: size once, write once.
    std::size_t size = text.size();
    for (const char ch : text)
        if (!isUnreserved(static_cast<unsigned char>(ch))) size += 2;
    std::string out(size, '\0');
    char* w = out.data();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            *w++ = ch;
        } else {
            *w++ = '%';
            *w++ = kHex[c >> 4];
            *w++ = kHex[c & 0x0F];
        }
    }
    return out;
}

std::string percentEscape(std::string_view text, std::string_view keptPunctuation) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            keptPunctuation.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

namespace {

std::string decode(std::string_view text, bool plusIsBlank) {
    std::string out(text.size(), '\0');
    char* w = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                *w++ = static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        *w++ = (plusIsBlank && c == '+') ? ' ' : c;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

}  // namespace

std::string URLDecodedString(std::string_view text) { return decode(text, false); }

std::string formDecodedString(std::string_view text) { return decode(text, true); }

std::string URLStringWithoutQuery(const Url& url) {
    const std::string& text = url.absoluteString();
    return text.substr(0, text.find('?'));
}

}  // namespace pv
