/*
 * Answers HTTP requests with the NTLM handshake and checks the final message by recomputing its
 * NTLMv2 proof with OpenSSL. A shared State holds the account, the reply given on success, the Log
 * counters and, per connection number, the challenge and target information last sent; its mutex
 * guards the counters and that map. handler() hands out a closure that owns the State, so the
 * handler can outlive the NtlmServer. answer() must see a type 1 message and then a type 3 message
 * on the same connection, and that type 3 message uses up the pending challenge whether or not it
 * passes.
 */
#include "peers/http_server/ntlm_server.h"

// The server side computes with OpenSSL directly (MD4 only has the low-level call).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>

namespace pv::test {

namespace {

// The eight-byte signature with its final zero included; building it from a plain C string would
// stop before that zero.
const std::string kSignature("NTLMSSP\0", 8);

std::string base64(const std::string& in) {
    // EVP_EncodeBlock writes four characters for each three input bytes, rounding up, plus a
    // terminating zero, hence the extra byte: 10 bytes need 4*4+1 = 17, and the returned 16 are
    // kept.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Returns empty when the text, once trailing spaces and carriage returns are cut, is not made of
// whole four-character groups, or when it fails to decode.
std::string unbase64(std::string in) {
    while (!in.empty() && (in.back() == ' ' || in.back() == '\r')) in.pop_back();
    if (in.empty() || in.size() % 4 != 0) return {};
    std::string out(in.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n));
    // EVP_DecodeBlock counts padded positions as zero bytes, so one byte is dropped for each '='
    // at the end: a last group with one '=' gives 3 bytes from the call and 2 are kept.
    if (in.size() >= 1 && in[in.size() - 1] == '=') out.pop_back();
    if (in.size() >= 2 && in[in.size() - 2] == '=') out.pop_back();
    return out;
}

// Little-endian read of the four bytes starting at at; nothing here checks bounds, so the caller
// must make sure at + 4 stays within s.
std::uint32_t u32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// Little-endian read of two bytes, unchecked like u32.
std::uint16_t u16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// put16 and put32 append little-endian, the byte order of every NTLM number built here.
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// ASCII test names only: UTF-16LE is each byte followed by a zero.
std::string wide(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Takes every even byte, undoing wide() for ASCII; an odd last byte is dropped.
std::string narrow(const std::string& utf16) {
    std::string out;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) out += utf16[i];
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string hmacMd5(const std::string& key, const std::string& data) {
    unsigned char out[16];
    unsigned int n = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string md4(const std::string& data) {
    unsigned char out[16];
    MD4(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
    return std::string(reinterpret_cast<char*>(out), 16);
}

// The field at a security-buffer header, or nullopt when it lies outside.
std::optional<std::string> field(const std::string& m, std::size_t header) {
    if (header + 8 > m.size()) return std::nullopt;
    // The header holds a two-byte length, a two-byte maximum length that is skipped, and a
    // four-byte offset from the start of the message.
    const std::size_t length = u16(m, header);
    const std::size_t offset = u32(m, header + 4);
    // Written as length > size - offset so that a large offset plus length cannot wrap; offset 100
    // and length 60 in a 200-byte message yield bytes 100 to 159.
    if (offset > m.size() || length > m.size() - offset) return std::nullopt;
    return m.substr(offset, length);
}

}  // namespace

struct NtlmServer::State {
    NtlmAccount account;
    ScriptedReply success;
    bool proxy = false;
    std::mutex mutex;
    Log log;
    struct Pending {
        std::string challenge;
        std::string targetInfo;
    };
    std::map<int, Pending> byConnection;  // challenges sent, by connection

    // An empty token gives the opening list of challenges; any other token gives the single NTLM
    // header that carries the base64 type 2 message.
    ScriptedReply challengeReply(const std::string& token) const {
        ScriptedReply a;
        a.status = proxy ? 407 : 401;
        const char* header = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
        if (token.empty()) {
            // Basic is offered too: the client must prefer NTLM.
            a.headers = {{header, "Basic realm=\"ntlm-test\""}, {header, "NTLM"}};
        } else {
            a.headers = {{header, "NTLM " + token}};
        }
        a.body = "authenticate first";
        return a;
    }

    ScriptedReply answer(const ReceivedRequest& r) {
        const std::string credentials = r.header(proxy ? "Proxy-Authorization" : "Authorization");
        // Missing NTLM credentials, or a token that is not an NTLM message of at least 12 bytes,
        // restart the handshake without counting a refusal.
        if (credentials.rfind("NTLM ", 0) != 0) return challengeReply("");
        const std::string message = unbase64(credentials.substr(5));
        if (message.size() < 12 || message.compare(0, 8, kSignature) != 0) return challengeReply("");
        // Locked from here on, because the counters and byConnection are shared with log() and
        // with requests on other connections.
        std::lock_guard lock(mutex);
        const std::uint32_t type = u32(message, 8);
        if (type == 1) {
            ++log.negotiations;
            Pending p;
            // A fresh random eight-byte server challenge for each negotiate message.
            p.challenge.resize(8);
            RAND_bytes(reinterpret_cast<unsigned char*>(p.challenge.data()), 8);
            // Target information: the domain, the server's name, the end.
            const std::string domainName = wide(account.domain), serverName = wide("TESTSERVER");
            // Each entry is a two-byte id, a two-byte length and the value; the final put32 of
            // zero ends the list with id 0 and length 0.
            put16(p.targetInfo, 2);
            put16(p.targetInfo, static_cast<std::uint16_t>(domainName.size()));
            p.targetInfo += domainName;
            put16(p.targetInfo, 1);
            put16(p.targetInfo, static_cast<std::uint16_t>(serverName.size()));
            p.targetInfo += serverName;
            put32(p.targetInfo, 0);
            const std::string target = wide(account.domain);
            // The fixed part of the type 2 message is 48 bytes (signature 8, type 4, target name
            // header 8, flags 4, challenge 8, reserved 8, target information header 8), so the
            // target name sits at offset 48 and the target information right after it.
            std::string m = kSignature;
            put32(m, 2);
            put16(m, static_cast<std::uint16_t>(target.size()));
            put16(m, static_cast<std::uint16_t>(target.size()));
            put32(m, 48);
            put32(m, 0x00000001 | 0x00000200 | 0x00008000 | 0x00080000 | 0x00800000 | 0x20000000);
            m += p.challenge;
            m.append(8, '\0');
            put16(m, static_cast<std::uint16_t>(p.targetInfo.size()));
            put16(m, static_cast<std::uint16_t>(p.targetInfo.size()));
            put32(m, static_cast<std::uint32_t>(48 + target.size()));
            m += target + p.targetInfo;
            // A second negotiate on the same connection replaces the pending challenge.
            byConnection[r.connection] = p;
            return challengeReply(base64(m));
        }
        if (type != 3) return challengeReply("");
        // An authenticate message counts only on the connection its challenge went out on;
        // otherwise it is logged and the handshake restarts.
        auto pending = byConnection.find(r.connection);
        if (pending == byConnection.end()) {
            ++log.onAnotherConnection;
            return challengeReply("");
        }
        const Pending p = pending->second;
        // Erased before the check, so each challenge answers at most one authenticate message, and
        // a refused client must negotiate again.
        byConnection.erase(pending);
        // Security-buffer headers of the type 3 message: the NT response at 20, the domain at 28,
        // the user at 36 and the workstation at 44.
        const auto nt = field(message, 20), domain = field(message, 28), user = field(message, 36),
                   workstation = field(message, 44);
        // The NT response must hold the 16-byte proof plus at least the 28 bytes of blob that come
        // before the target information.
        if (!nt || !domain || !user || !workstation || nt->size() < 16 + 28) {
            ++log.refused;
            return challengeReply("");
        }
        // The names are logged before the check, so Log shows them for refused attempts too.
        log.user = narrow(*user);
        log.domain = narrow(*domain);
        log.workstation = narrow(*workstation);
        // NTLMv2: the key from the password the server knows and the names the client sent.
        const std::string key = hmacMd5(md4(wide(account.password)), wide(upper(log.user)) + *domain);
        const std::string blob = nt->substr(16);
        // The blob must start with the bytes 1, 1 and carry, from byte 28 on, exactly the target
        // information this server sent.
        const bool blobHoldsTarget = blob.compare(0, 2, "\x01\x01") == 0 && blob.size() >= 28 + p.targetInfo.size() &&
                                     blob.compare(28, p.targetInfo.size(), p.targetInfo) == 0;
        // The proof is HMAC-MD5 over the challenge followed by the blob, compared with the first
        // 16 bytes of the NT response.
        const bool proofHolds = hmacMd5(key, p.challenge + blob) == nt->substr(0, 16);
        // User names are compared without regard to case; the domain must match exactly.
        if (!blobHoldsTarget || !proofHolds || upper(log.user) != upper(account.user) || log.domain != account.domain) {
            ++log.refused;
            return challengeReply("");
        }
        ++log.authenticated;
        return success;
    }
};

NtlmServer::NtlmServer(NtlmAccount account, ScriptedReply success, bool proxy) : state_(std::make_shared<State>()) {
    state_->account = std::move(account);
    state_->success = std::move(success);
    state_->proxy = proxy;
}

// The closure holds its own reference to State, so copies of the handler keep working after the
// NtlmServer is gone.
HttpTestServer::Handler NtlmServer::handler() {
    return [state = state_](const ReceivedRequest& r) { return state->answer(r); };
}

// A copy taken under the lock, so its fields agree with each other.
NtlmServer::Log NtlmServer::log() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

}  // namespace pv::test
