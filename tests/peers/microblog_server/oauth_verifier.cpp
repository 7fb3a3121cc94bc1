/*
 * Checks OAuth 1.0 signed requests that reach the microblog double. The Authorization header is
 * parsed into protocol values, and the consumer and token secrets are looked up from it. The
 * signature is then checked as PLAINTEXT, or by rebuilding the HMAC-SHA1 base string from the
 * target's query, the body's form or multipart text fields, and the header values. Only after the
 * signature matches does verify take the mutex: it checks the timestamp against the offset clock
 * and records the consumer's timestamp/nonce pair, so a repeated pair is refused.
 */
#include "peers/microblog_server/oauth_verifier.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace pv::test {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 so that callers can reject a %
// escape; 'B' and 'b' both give 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes %XX escapes, and '+' as a blank only when plusIsBlank, which is used for form data but
// not for header values. A '%' that is not followed by two hex digits is kept as it stands. With
// plusIsBlank, "a%2Bb+c" gives "a+b c".
std::string percentDecoded(const std::string& s, bool plusIsBlank) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+' && plusIsBlank) {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The buffer holds 4 characters for every 3 digest bytes, plus the NUL that EVP_EncodeBlock
// writes, and is then cut to the length the encoder returns. A SHA-1 digest is 20 bytes, so 4 * 7
// + 1 = 29 bytes are reserved and 28 characters are kept.
std::string hmacSha1Base64(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Passes each byte through unsigned char, so bytes above 127 never reach tolower as negative
// values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string headerValue(const ReceivedRequest& r, const std::string& name) { return r.header(name); }

}  // namespace

// Percent-encodes every byte except ASCII letters, digits and -._~, using upper-case hex. A blank
// becomes %20 rather than '+', and a UTF-8 "é" becomes %C3%A9.
std::string oauthEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Splits on '&' and then at the first '=', decoding both sides. Empty pieces are skipped, and a
// piece without '=' gets an empty value: "a=1&&b" gives (a,1) and (b,""). Order and duplicates are
// kept, because the signature sorts every pair, repeated names included.
Pairs decodeFormPairs(const std::string& text) {
    Pairs out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            out.emplace_back(percentDecoded(piece.substr(0, eq), true),
                             eq == std::string::npos ? "" : percentDecoded(piece.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return out;
}

// Walks the parts between "--boundary" delimiters and stops at the closing delimiter or when no
// further delimiter follows. Each part loses its leading CRLF, is split into headers and value at
// the blank line, and loses the CRLF before the next delimiter. Only parts whose headers name a
// field without filename= are kept, so file contents never enter the signature.
Pairs multipartTextFields(const std::string& body, const std::string& boundary) {
    Pairs out;
    const std::string delimiter = "--" + boundary;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        const std::size_t partStart = at + delimiter.size();
        if (body.compare(partStart, 2, "--") == 0) break;
        const std::size_t next = body.find(delimiter, partStart);
        if (next == std::string::npos) break;
        std::string part = body.substr(partStart, next - partStart);
        if (part.rfind("\r\n", 0) == 0) part.erase(0, 2);
        const std::size_t headersEnd = part.find("\r\n\r\n");
        if (headersEnd != std::string::npos) {
            const std::string headers = part.substr(0, headersEnd);
            std::string value = part.substr(headersEnd + 4);
            if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0) value.resize(value.size() - 2);
            const auto nameAt = headers.find("name=\"");
            if (nameAt != std::string::npos && headers.find("filename=") == std::string::npos) {
                const auto nameEnd = headers.find('"', nameAt + 6);
                out.emplace_back(headers.substr(nameAt + 6, nameEnd - nameAt - 6), value);
            }
        }
        at = next;
    }
    return out;
}

// Reads name="value" items after the "OAuth " prefix, skipping blanks and commas between them. Any
// item without '=' followed by a quoted value rejects the whole header. Values are percent-decoded
// without the '+' rule, and a repeated name keeps its last value.
std::optional<std::map<std::string, std::string>> parseOAuthHeader(const std::string& header) {
    if (header.rfind("OAuth ", 0) != 0) return std::nullopt;
    std::map<std::string, std::string> out;
    std::size_t i = 6;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
        const std::size_t eq = header.find('=', i);
        if (eq == std::string::npos) return std::nullopt;
        const std::string name = header.substr(i, eq - i);
        if (eq + 1 >= header.size() || header[eq + 1] != '"') return std::nullopt;
        const std::size_t close = header.find('"', eq + 2);
        if (close == std::string::npos) return std::nullopt;
        out[name] = percentDecoded(header.substr(eq + 2, close - eq - 2), false);
        i = close + 1;
    }
    return out;
}

// Takes the lock because verify reads offset_ under the same mutex.
void OAuthVerifier::setClockOffset(std::chrono::seconds offset) {
    std::lock_guard lock(mutex_);
    offset_ = offset;
}

OAuthCheck OAuthVerifier::verify(const ReceivedRequest& request, const std::string& fallbackHost,
                                 const std::map<std::string, std::string>& consumers,
                                 const std::map<std::string, std::string>& tokenSecrets) {
    OAuthCheck check;
    std::string host = headerValue(request, "Host");
    if (host.empty()) host = fallbackHost;
    // Drops the default port, so "example.com:80" and "example.com" give the same URI in the base
    // string.
    if (host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0) host.resize(host.size() - 3);
    auto protocol = parseOAuthHeader(headerValue(request, "Authorization"));
    if (!protocol) {
        check.reason = "no OAuth Authorization header";
        return check;
    }
    check.protocol = *protocol;
    auto& p = check.protocol;
    // operator[] on the protocol map adds an empty entry for any missing name, so check.protocol
    // can gain oauth_* keys with empty values.
    const auto consumer = consumers.find(p["oauth_consumer_key"]);
    if (consumer == consumers.end()) {
        check.reason = "unknown consumer key";
        return check;
    }
    std::string tokenSecret;
    // Without oauth_token the token secret stays empty, which makes the key "consumerSecret&".
    if (p.count("oauth_token")) {
        const auto token = tokenSecrets.find(p["oauth_token"]);
        if (token == tokenSecrets.end()) {
            check.reason = "unknown token";
            return check;
        }
        tokenSecret = token->second;
    }
    const std::string method = p["oauth_signature_method"];
    if (method != "HMAC-SHA1" && method != "PLAINTEXT") {
        check.reason = "unsupported signature method " + method;
        return check;
    }
    // With secrets "c s" and "t" the key is "c%20s&t". PLAINTEXT compares the decoded header
    // signature directly with this key.
    const std::string key = oauthEncode(consumer->second) + "&" + oauthEncode(tokenSecret);
    if (method == "PLAINTEXT") {
        if (p["oauth_signature"] != key) {
            check.reason = "PLAINTEXT signature does not match";
            return check;
        }
    } else {
        // The request's parameters: the query, then a form body, or the
        // text fields of a multipart body (where the client moves them).
        const std::string target = request.target;
        const auto q = target.find('?');
        const std::string path = target.substr(0, q);
        // Query pairs come first. Decoding them here and re-encoding them below gives one spelling
        // for each name and value.
        Pairs params = q == std::string::npos ? Pairs{} : decodeFormPairs(target.substr(q + 1));
        const std::string contentType = headerValue(request, "Content-Type");
        // substr(30) skips the 30-character prefix and leaves the boundary. This match is
        // case-sensitive, unlike the form check below.
        if (contentType.rfind("multipart/form-data; boundary=", 0) == 0) {
            auto fields = multipartTextFields(request.body, contentType.substr(30));
            params.insert(params.end(), fields.begin(), fields.end());
        } else if (request.method != "GET" && request.method != "DELETE" &&
                   (contentType.empty() || lower(contentType).rfind("application/x-www-form-urlencoded", 0) == 0)) {
            auto fields = decodeFormPairs(request.body);
            params.insert(params.end(), fields.begin(), fields.end());
        }
        // Every header value except realm and the signature itself joins the parameters.
        for (const auto& [name, value] : p)
            if (name != "realm" && name != "oauth_signature") params.emplace_back(name, value);
        std::vector<std::pair<std::string, std::string>> encoded;
        for (const auto& [n, v] : params) encoded.emplace_back(oauthEncode(n), oauthEncode(v));
        // Sorting the encoded pairs orders them by name and then by value, which settles the order
        // of repeated names.
        std::sort(encoded.begin(), encoded.end());
        std::string normalized;
        for (const auto& [n, v] : encoded) normalized += (normalized.empty() ? "" : "&") + n + "=" + v;
        const std::string base =
            request.method + "&" + oauthEncode("http://" + lower(host) + path) + "&" + oauthEncode(normalized);
        if (hmacSha1Base64(key, base) != p["oauth_signature"]) {
            // The refusal carries the base string, so a failing test can compare it with the one
            // the client built.
            check.reason = "HMAC-SHA1 signature does not match; base string " + base;
            return check;
        }
    }
    // The lock covers the clock offset and the nonce set. The signature checks above run without
    // it.
    std::lock_guard lock(mutex_);
    const long long now = static_cast<long long>(std::time(nullptr)) + offset_.count();
    long long stamp = 0;
    try {
        // stoll throws on text with no leading number, and on overflow; both cases are refused
        // here.
        stamp = std::stoll(p["oauth_timestamp"]);
    } catch (...) {
        check.reason = "timestamp is not a number";
        return check;
    }
    // Accepts timestamps within kWindow of the offset clock, bounds included. With now at 1000 and
    // the 300 s window, 700 through 1300 pass.
    if (stamp < now - kWindow.count() || stamp > now + kWindow.count()) {
        check.reason = "stale timestamp";
        return check;
    }
    // Records the consumer with timestamp/nonce, so the same nonce under another timestamp is
    // accepted. Only requests that passed the signature and timestamp checks are recorded. The set
    // is never trimmed.
    if (!seenNonces_.emplace(p["oauth_consumer_key"], p["oauth_timestamp"] + "/" + p["oauth_nonce"]).second) {
        check.reason = "nonce used before";
        return check;
    }
    check.ok = true;
    return check;
}

}  // namespace pv::test
