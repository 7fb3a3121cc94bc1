#include "core/log_masking.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pv::log {

namespace {

constexpr std::string_view kMask = "***";

// Keys whose values are secrets. Digest responses and nonces let an offline
// guess be checked; the rest are credentials of their own.
constexpr std::array<std::string_view, 15> kSecretKeys = {
    "response",   "rspauth",      "nonce",          "cnonce",        "password",
    "passwd",     "check_token",  "auth_param",     "auth_code",     "auth_token",
    "line_password", "device_token", "signature",   "access_token",  "oauth_token_secret",
};

// Elements whose whole content is an authentication payload.
constexpr std::array<std::string_view, 6> kSecretElements = {"auth", "challenge", "response", "success", "password",
                                                             "digest"};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool isKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }
bool isNameChar(char c) { return isKeyChar(c) || c == '.' || c == ':'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isSecretKey(std::string_view key) {
    return std::any_of(kSecretKeys.begin(), kSecretKeys.end(), [&](std::string_view k) { return equalsNoCase(k, key); });
}

bool isSecretElement(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    return std::any_of(kSecretElements.begin(), kSecretElements.end(),
                       [&](std::string_view e) { return equalsNoCase(e, local); });
}

// The end of a quoted value starting at `at` (the opening quote), past the closing one.
std::size_t quotedEnd(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i + 1;
        }
    }
    return text.size();
}

// The end of a JSON object or array starting at `at`.
std::size_t bracketEnd(std::string_view text, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = quotedEnd(text, i) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// An unquoted value ends at a separator of any of the forms logged.
std::size_t tokenEnd(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == ',' || c == '&' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '}' ||
            c == ']' || c == '<' || c == '"' || c == '\'')
            break;
        ++at;
    }
    return at;
}

// Masks pairs whose key is a secret.
std::string maskPairs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!isKeyChar(text[i]) || (i > 0 && isKeyChar(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd < text.size() && isKeyChar(text[keyEnd])) ++keyEnd;
        std::size_t at = keyEnd;
        // "key": closes its quote before the separator.
        if (i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'') && at < text.size() && text[at] == text[i - 1]) ++at;
        while (at < text.size() && isBlank(text[at])) ++at;
        if (at >= text.size() || (text[at] != '=' && text[at] != ':') || !isSecretKey(text.substr(i, keyEnd - i))) {
            i = keyEnd;
            continue;
        }
        ++at;
        while (at < text.size() && isBlank(text[at])) ++at;
        std::size_t valueEnd = at;
        std::string replacement(kMask);
        if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
            valueEnd = quotedEnd(text, at);
            replacement = std::string(1, text[at]) + std::string(kMask) + std::string(1, text[at]);
        } else if (at < text.size() && (text[at] == '{' || text[at] == '[')) {
            valueEnd = bracketEnd(text, at);
        } else {
            valueEnd = tokenEnd(text, at);
        }
        if (valueEnd == at) {  // nothing to hide
            i = at;
            continue;
        }
        out.append(text.substr(copied, at - copied)).append(replacement);
        copied = i = valueEnd;
    }
    out.append(text.substr(copied));
    return out;
}

// Where the end tag of the element starts, from `from` on; npos when absent.
std::size_t endTag(std::string_view text, std::string_view name, std::size_t from) {
    for (std::size_t close = text.find("</", from); close != std::string_view::npos; close = text.find("</", close + 2)) {
        std::size_t closeEnd = close + 2;
        while (closeEnd < text.size() && isNameChar(text[closeEnd])) ++closeEnd;
        if (equalsNoCase(text.substr(close + 2, closeEnd - close - 2), name)) return close;
    }
    return std::string_view::npos;
}

// Masks the content of authentication elements; the name of one still open
// at the end of the text goes to *openAtEnd.
std::string maskElements(std::string_view text, std::string* openAtEnd) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        std::size_t nameEnd = open + 1;
        while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
        const std::string_view name = text.substr(open + 1, nameEnd - open - 1);
        if (name.empty() || !isSecretElement(name)) continue;
        // The end of the start tag; a self-closed element carries nothing.
        std::size_t tagEnd = nameEnd;
        while (tagEnd < text.size() && text[tagEnd] != '>') {
            if (text[tagEnd] == '"' || text[tagEnd] == '\'')
                tagEnd = quotedEnd(text, tagEnd);
            else
                ++tagEnd;
        }
        if (tagEnd >= text.size() || text[tagEnd - 1] == '/') continue;
        const std::size_t contentStart = tagEnd + 1;
        const std::size_t close = endTag(text, name, contentStart);
        // An element cut off by the end of the text is masked to that end.
        if (close == std::string_view::npos && openAtEnd) *openAtEnd = name;
        const std::size_t contentEnd = close == std::string_view::npos ? text.size() : close;
        if (contentEnd == contentStart) continue;
        out.append(text.substr(copied, contentStart - copied)).append(kMask);
        copied = contentEnd;
        open = contentEnd == text.size() ? contentEnd - 1 : contentEnd;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string masked(std::string_view text) { return maskPairs(maskElements(text, nullptr)); }

std::string MaskedStream::masked(std::string_view piece) {
    std::string head;
    if (!openElement_.empty()) {
        const std::size_t close = endTag(piece, openElement_, 0);
        if (close == std::string_view::npos) return std::string(kMask);
        openElement_.clear();
        head = kMask;
        piece.remove_prefix(close);
    }
    // A start tag begun in the last piece is read whole; it was logged there.
    const std::string carried = std::move(openTag_);
    openTag_.clear();
    const std::string text = carried + std::string(piece);
    std::string out = maskPairs(maskElements(text, &openElement_));
    // The carried tag holds no secret, so it masks to itself.
    out.erase(0, std::min(carried.size(), out.size()));
    if (openElement_.empty()) {
        const std::size_t lt = piece.rfind('<');
        if (lt != std::string_view::npos && piece.find('>', lt) == std::string_view::npos && piece.size() - lt < 1024)
            openTag_ = std::string(piece.substr(lt));
    }
    return head + out;
}

}  // namespace pv::log
