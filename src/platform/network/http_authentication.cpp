/*
 * Parses 401 and 407 challenges into HttpAuthentication objects and writes the matching
 * Authorization or Proxy-Authorization header for Basic, Digest and NTLM. fromResponse splits the
 * challenge header with splitChallenges, tries each scheme in preference order and keeps the first
 * whose parse succeeds. apply writes the header from the parsed state and counts each use.
 * responseReceived then reads the next answer: it carries an NTLM handshake forward, refreshes a
 * stale Digest nonce, or otherwise marks the object invalid so that apply refuses. The nonce
 * count, the NTLM challenge, the use count and the invalid state are read and changed under
 * mutex_.
 */
#include "platform/network/http_authentication.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "core/crypto.h"
#include "platform/network/ntlm.h"

namespace pv {

namespace {

// The hex form of an MD5 hash; every hash in a Digest answer is built with this.
std::string md5Hex(std::string_view s) { return crypto::hex(crypto::md5(s)); }

// auth-param list: key=value or key="quoted, value", separated by commas.
std::map<std::string, std::string> parseParams(std::string_view s) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    // Each pass reads one key=value. A key with no '=' is dropped, and scanning resumes at the
    // comma or the end. Keys are lower-cased, so look-ups must use lower-case names, and a
    // repeated key keeps its last value.
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) ++i;
        const std::size_t keyStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ',') ++i;
        std::string key = toLower(s.substr(keyStart, i - keyStart));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && s[i] == ' ') ++i;
        std::string value;
        // In a quoted value a backslash takes the next character literally, so "a\"b" yields a"b.
        // The ++i after the loop steps over the closing quote.
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                value += s[i++];
            }
            ++i;
        } else {
            while (i < s.size() && s[i] != ',') value += s[i++];
            while (!value.empty() && value.back() == ' ') value.pop_back();
        }
        out[key] = value;
    }
    return out;
}

// The scheme must be the whole string or be followed by a space, so "Basic" does not match "Basicx
// realm=x". Case is ignored.
bool startsWithScheme(std::string_view s, std::string_view scheme) {
    return s.size() >= scheme.size() && equalsIgnoringCase(s.substr(0, scheme.size()), scheme) &&
           (s.size() == scheme.size() || s[scheme.size()] == ' ');
}

// Whether a qop list ("auth,auth-int") offers the one named.
bool offersQop(std::string_view list, std::string_view wanted) {
    // Splits on commas and trims each entry: "auth-int, auth" offers "auth" at its second entry,
    // and an empty list offers nothing.
    for (std::string_view q = list; !q.empty();) {
        const auto comma = q.find(',');
        std::string_view one = q.substr(0, comma);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
        if (equalsIgnoringCase(one, wanted)) return true;
        q = comma == std::string_view::npos ? std::string_view{} : q.substr(comma + 1);
    }
    return false;
}

// The decoded message after "NTLM "; "" for a bare challenge or a bad token.
std::string ntlmToken(std::string_view challenge) {
    // A challenge with no space, such as the bare "NTLM" that opens the handshake, yields "". A
    // failed base64 decode also yields "", so apply then sends a negotiate message.
    const auto space = challenge.find(' ');
    if (space == std::string_view::npos) return {};
    std::string_view token = challenge.substr(space + 1);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    return crypto::base64Decode(token).value_or(std::string());
}

}  // namespace

std::vector<std::string> splitChallenges(std::string_view header) {
    // Items are comma-separated outside quotes; an item whose first word is not
    // a "key=" starts a new challenge, the others are its parameters.
    std::vector<std::string> items;
    std::string current;
    bool inQuotes = false;
    // Commas inside quotes do not end an item; each quote character toggles the state.
    for (char c : header) {
        if (c == '"') inQuotes = !inQuotes;
        if (c == ',' && !inQuotes) {
            items.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    items.push_back(current);
    std::vector<std::string> out;
    for (std::string item : items) {
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(0, 1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        if (item.empty()) continue;
        const auto space = item.find(' ');
        const auto eq = item.find('=');
        // An item with no '=', or with a space before its first '=', begins a challenge (a scheme
        // with its first parameter, or a bare scheme or token). Any other item is a parameter
        // joined to the previous challenge. For example, "Basic realm=x, Digest realm=y, nonce=z"
        // gives "Basic realm=x" and "Digest realm=y, nonce=z". A first item always starts a
        // challenge.
        if (eq == std::string::npos || (space != std::string::npos && space < eq) || out.empty()) out.push_back(item);
        else out.back() += ", " + item;
    }
    return out;
}

std::shared_ptr<HttpAuthentication> HttpAuthentication::fromResponse(const HttpMessage& response,
                                                                    std::string* unanswerable) {
    // Only 401 and 407 carry challenges, and 407 selects the proxy header names here and in apply
    // and responseReceived.
    const bool proxy = response.statusCode() == 407;
    if (response.statusCode() != 401 && !proxy) return nullptr;
    const std::string header = response.headers().get(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    const auto challenges = splitChallenges(header);
    std::string why;
    // Prefer the scheme that does not send the password in the clear.
    for (const char* scheme : {kHttpAuthenticationSchemeDigest, kHttpAuthenticationSchemeNTLM, kHttpAuthenticationSchemeBasic}) {
        for (const auto& c : challenges) {
            if (!startsWithScheme(c, scheme)) continue;
            auto auth = std::make_shared<HttpAuthentication>();
            auth->proxy_ = proxy;
            // A challenge that fails to parse is skipped and the next one tried. Each failure that
            // gives a reason overwrites why, so the reason reported is the last one set.
            if (auth->parse(c, why)) return auth;
        }
    }
    // Reached only when no challenge parsed; why stays empty when no failure gave a reason.
    if (unanswerable) *unanswerable = why;
    return nullptr;
}

bool HttpAuthentication::parse(std::string_view challenge, std::string& unanswerable) {
    const auto space = challenge.find(' ');
    const std::string_view scheme = challenge.substr(0, space);
    // A challenge with no parameters parses an empty list, so its realm is "".
    const auto params = parseParams(space == std::string_view::npos ? std::string_view{} : challenge.substr(space + 1));
    auto get = [&](const char* k) {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    };
    if (equalsIgnoringCase(scheme, "Basic")) {
        scheme_ = kHttpAuthenticationSchemeBasic;
        realm_ = get("realm");
        return true;
    }
    if (equalsIgnoringCase(scheme, "Digest")) {
        scheme_ = kHttpAuthenticationSchemeDigest;
        realm_ = get("realm");
        nonce_ = get("nonce");
        opaque_ = get("opaque");
        algorithm_ = get("algorithm");
        qop_ = get("qop");
        // A Digest with no nonce cannot be answered and gives no reason, so fromResponse goes on
        // to NTLM or Basic.
        if (nonce_.empty()) return false;
        // An absent algorithm means MD5. Any value other than MD5 or MD5-sess, compared without
        // case, is refused with a reason.
        if (!algorithm_.empty() && !equalsIgnoringCase(algorithm_, "MD5") && !equalsIgnoringCase(algorithm_, "MD5-sess")) {
            unanswerable = "Digest with the algorithm " + algorithm_ + " is not supported";
            return false;
        }
        // A quality of protection we answer is "auth"; without one, the
        // older form. "auth-int" alone would need the body hashed.
        if (!qop_.empty() && !offersQop(qop_, "auth")) {
            unanswerable = "Digest with the protection " + qop_ + " is not supported";
            return false;
        }
        return true;
    }
    if (equalsIgnoringCase(scheme, "NTLM")) {
        scheme_ = kHttpAuthenticationSchemeNTLM;
        // The whole challenge is passed because ntlmToken skips the scheme word itself. A bare
        // NTLM leaves ntlmChallenge_ empty, so the first apply starts the handshake.
        ntlmChallenge_ = ntlmToken(challenge);
        return true;
    }
    return false;
}

bool HttpAuthentication::isValid() const {
    std::lock_guard lock(mutex_);
    return !invalid_;
}

std::optional<Error> HttpAuthentication::invalidReason() const {
    std::lock_guard lock(mutex_);
    return invalid_;
}

bool HttpAuthentication::apply(HttpMessage& request, const HttpCredentials& credentials) {
    std::lock_guard lock(mutex_);
    // Once responseReceived has marked the credentials refused, the object writes no further
    // header.
    if (invalid_) return false;
    const char* header = proxy_ ? "Proxy-Authorization" : "Authorization";
    if (scheme_ == kHttpAuthenticationSchemeBasic) {
        // For username "a" and password "b" this encodes "a:b".
        request.headers().set(header, "Basic " + crypto::base64Encode(credentials.username + ":" + credentials.password));
        ++applied_;
        return true;
    }
    if (scheme_ == kHttpAuthenticationSchemeDigest) {
        // digestAuthorization runs with mutex_ held, which guards the nonce count it increments.
        request.headers().set(header, digestAuthorization(request, credentials));
        ++applied_;
        return true;
    }
    if (scheme_ == kHttpAuthenticationSchemeNTLM) {
        // Without a challenge the handshake starts; with one it is answered.
        std::string message;
        if (ntlmChallenge_.empty()) {
            message = ntlm::negotiateMessage();
        } else {
            const auto challenge = ntlm::parseChallenge(ntlmChallenge_);
            // Cleared before parsing, so a challenge is answered at most once. A later apply with
            // no new challenge from responseReceived sends a fresh negotiate message.
            ntlmChallenge_.clear();
            if (!challenge) return false;
            // Eight random bytes form the client challenge given to authenticateMessage along with
            // the current timestamp. A missing account domain is passed as "".
            const auto random = crypto::randomBytes(8);
            ntlm::Nonce clientChallenge{};
            std::copy(random.begin(), random.end(), clientChallenge.begin());
            message = ntlm::authenticateMessage(*challenge, credentials.username, credentials.password,
                                                credentials.accountDomain.value_or(""), "", clientChallenge,
                                                ntlm::currentTimestamp());
            // An empty message means no answer could be built; no header is set and applied_ stays
            // unchanged.
            if (message.empty()) return false;
        }
        request.headers().set(header, "NTLM " + crypto::base64Encode(message));
        // applied_ lets responseReceived ignore answers to requests this object never wrote a
        // header for.
        ++applied_;
        return true;
    }
    return false;
}

// RFC 7616 over MD5, with "auth" when the challenge offers it. The server
// reads the path; a proxy the request line as it gets it.
std::string HttpAuthentication::digestAuthorization(const HttpMessage& request, const HttpCredentials& credentials) {
    const std::string uri = proxy_ ? request.requestTarget() : request.url().requestTarget();
    // HA1 = MD5(user:realm:password). With MD5-sess it is hashed again with the nonce and a client
    // nonce made from 8 random bytes.
    std::string ha1 = md5Hex(credentials.username + ":" + realm_ + ":" + credentials.password);
    const std::string cnonce = crypto::hex(crypto::randomBytes(8).data(), 8);
    if (equalsIgnoringCase(algorithm_, "MD5-sess")) ha1 = md5Hex(ha1 + ":" + nonce_ + ":" + cnonce);
    // HA2 = MD5(method:uri), for example MD5("GET:/index.html").
    const std::string ha2 = md5Hex(request.method() + ":" + uri);
    const bool useQop = offersQop(qop_, "auth");
    char nc[9];
    // nc counts the answers to this nonce as eight hex digits: the first answer after a new nonce
    // sends 00000001 and the next sends 00000002. The count rises even without qop, when it is not
    // sent.
    std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
    // With qop, response = MD5(HA1:nonce:nc:cnonce:auth:HA2); without it, the older form
    // MD5(HA1:nonce:HA2).
    const std::string response = useQop ? md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                        : md5Hex(ha1 + ":" + nonce_ + ":" + ha2);
    // Quoted-string form: a backslash is put before any quote or backslash, so a username a"b is
    // sent as "a\"b".
    auto quote = [](const std::string& v) {
        std::string out = "\"";
        for (char c : v) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    std::string value = "Digest username=" + quote(credentials.username) + ", realm=" + quote(realm_) +
                        ", nonce=" + quote(nonce_) + ", uri=" + quote(uri) + ", response=\"" + response + "\"";
    // algorithm and qop are tokens and go unquoted; algorithm repeats the server's spelling.
    if (!algorithm_.empty()) value += ", algorithm=" + algorithm_;
    if (!opaque_.empty()) value += ", opaque=" + quote(opaque_);
    if (useQop) value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=\"" + cnonce + "\"";
    return value;
}

void HttpAuthentication::responseReceived(const HttpMessage& response) {
    std::lock_guard lock(mutex_);
    // Answers to requests this object never wrote a header for are ignored.
    if (applied_ == 0) return;
    const int expected = proxy_ ? 407 : 401;
    // Any other status, success included, leaves the state unchanged.
    if (response.statusCode() != expected) return;
    if (scheme_ == kHttpAuthenticationSchemeNTLM) {
        // A challenge continues the handshake. A bare one after our answer
        // leaves the object as it is: the request counts its applications
        // and gives up after the second.
        const std::string header = response.headers().get(proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate");
        ntlmChallenge_.clear();
        // The last NTLM challenge in the header wins. A bare "NTLM" yields an empty token, so the
        // next apply sends a negotiate message.
        for (const auto& c : splitChallenges(header))
            if (startsWithScheme(c, "NTLM")) ntlmChallenge_ = ntlmToken(c);
        return;
    }
    if (scheme_ == kHttpAuthenticationSchemeDigest) {
        const std::string header = response.headers().get(proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate");
        for (const auto& c : splitChallenges(header)) {
            if (!startsWithScheme(c, "Digest")) continue;
            // substr(6) drops the word "Digest", which startsWithScheme matched without regard to
            // case.
            const auto params = parseParams(c.substr(6));
            auto stale = params.find("stale");
            if (stale != params.end() && equalsIgnoringCase(stale->second, "true")) {
                // A stale challenge without a nonce keeps the old nonce. The count restarts, so
                // the next answer sends nc 00000001.
                nonce_ = params.count("nonce") ? params.at("nonce") : nonce_;
                nonceCount_ = 0;
                return;  // the credentials were right; only the nonce aged
            }
        }
    }
    // Every other repeated challenge, meaning any repeat for Basic and a Digest that is not stale,
    // marks the credentials refused. isValid then turns false and apply returns false.
    invalid_ = Error::make(kStreamErrorDomainHTTP, kStreamErrorHTTPAuthenticationBadPassword,
                           "the credentials were refused");
}

}  // namespace pv
