/*
 * Checks Digest authentication answers against nonces it hands out itself, recomputing the MD5
 * response from its own user, password and realm. `challenge` makes a nonce live with an empty set
 * of seen counts; `check` accepts an answer once per count for each live nonce; `expireNonces`
 * moves every live nonce to the expired set, where a correct answer turns stale. Parsing and
 * hashing in `check` run without the lock, and only the nonce bookkeeping is done under it.
 */
#include "peers/http_server/digest_checker.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <map>

namespace pv::test {

namespace {

// Lowercase hex of the digest: two characters per byte, so 32 for MD5.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string out;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        out += byte;
    }
    return out;
}

// "Digest a=b, c=\"d, e\"" → {a: b, c: "d, e"}; empty when not Digest.
std::map<std::string, std::string> digestParams(const std::string& header) {
    std::map<std::string, std::string> out;
    if (header.size() < 7 || header.compare(0, 7, "Digest ") != 0) return out;
    std::size_t i = 7;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
        const std::size_t eq = header.find('=', i);
        // A trailing piece without '=' ends parsing; pairs before it are kept.
        if (eq == std::string::npos) break;
        std::string key = header.substr(i, eq - i);
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        i = eq + 1;
        std::string value;
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i];
            }
            // Steps past the closing quote.
            ++i;
        } else {
            while (i < header.size() && header[i] != ',') value += header[i++];
        }
        out[key] = value;
    }
    return out;
}

}  // namespace

DigestChecker::DigestChecker(std::string user, std::string password, std::string realm)
    : user_(std::move(user)), password_(std::move(password)), realm_(std::move(realm)) {}

std::string DigestChecker::challenge(bool stale) {
    std::lock_guard lock(mutex_);
    // The nonce is the hash of the realm and a counter that rises on every call, so each challenge
    // carries a new nonce.
    const std::string nonce = md5Hex(realm_ + ":" + std::to_string(++nextNonce_));
    // Registers the nonce as live with no counts seen yet.
    countsSeen_[nonce];
    std::string value = "Digest realm=\"" + realm_ + "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=MD5";
    if (stale) value += ", stale=true";
    return value;
}

void DigestChecker::expireNonces() {
    std::lock_guard lock(mutex_);
    // Counts are discarded; an expired nonce can only ever yield Stale from now on.
    for (const auto& [nonce, counts] : countsSeen_) expired_.insert(nonce);
    countsSeen_.clear();
}

DigestChecker::Check DigestChecker::check(const std::string& authorization, const std::string& method,
                                          const std::string& target) {
    const auto p = digestParams(authorization);
    // Missing when there is no Digest header at all, or when it holds no key=value pair.
    if (p.empty()) return {Verdict::Missing, ""};
    auto get = [&](const char* key) {
        const auto it = p.find(key);
        return it == p.end() ? std::string() : it->second;
    };
    if (get("username") != user_ || get("realm") != realm_) return {Verdict::Refused, "another account"};
    // The uri must equal the request-line target exactly, so an answer computed for another path
    // or query is refused.
    if (get("uri") != target) return {Verdict::Refused, "uri " + get("uri") + " for " + target};
    if (get("qop") != "auth") return {Verdict::Refused, "qop " + get("qop")};
    const std::string nonce = get("nonce"), nc = get("nc"), cnonce = get("cnonce");
    // HA1 = MD5(user:realm:password), HA2 = MD5(method:target), response =
    // MD5(HA1:nonce:nc:cnonce:auth:HA2).
    const std::string ha1 = md5Hex(user_ + ":" + realm_ + ":" + password_);
    const std::string ha2 = md5Hex(method + ":" + target);
    if (get("response") != md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2))
        return {Verdict::Refused, "wrong response for " + method + " " + target};
    std::lock_guard lock(mutex_);
    // Checked only after the response proved right, so a stale verdict means the credentials were
    // correct.
    if (expired_.count(nonce)) return {Verdict::Stale, ""};
    const auto live = countsSeen_.find(nonce);
    if (live == countsSeen_.end()) return {Verdict::Refused, "unknown nonce"};
    // Counts are compared as text: "00000001" and "1" are different counts to this check.
    if (!live->second.insert(nc).second) return {Verdict::Refused, "count " + nc + " seen before"};
    return {Verdict::Accepted, ""};
}

}  // namespace pv::test
