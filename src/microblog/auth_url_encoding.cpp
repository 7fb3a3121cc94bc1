/*
 * Applies the OAuth percent-encoding rules through the shared percent-coding helpers: encoding
 * keeps only the unreserved set, decoding is plain or form-style, and a URL's query can be cut
 * off.
 */
#include "microblog/auth_url_encoding.h"

#include "core/percent_coding.h"

namespace pv {

std::string URLEncodedString(std::string_view text) {
    static constexpr auto kUnreserved = PercentKeptBytes::alphanumericsAnd("-._~");
    return percentEncode(text, kUnreserved);
}

std::string URLDecodedString(std::string_view text) { return percentDecode(text, false); }

std::string formDecodedString(std::string_view text) { return percentDecode(text, true); }

std::string URLStringWithoutQuery(const Url& url) {
    const std::string& text = url.absoluteString();
    // Without a "?", find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('?'));
}

}  // namespace pv
