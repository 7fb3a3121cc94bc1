/*
 * Computes HMAC-SHA1 with OpenSSL's EVP digest calls and returns it as Base64. hmacSha1 makes two
 * SHA-1 passes, inner and outer, through one context per thread, and signClearText turns its 20
 * bytes into text.
 */
#include "microblog/auth_signature_providers.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "microblog/base64_transcoder.h"

namespace pv {

namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kDigest = 20;

// SHA-1 fetched once: the one-shot helpers look the algorithm up on every
// call, which costs more than the digest of a request itself.
const EVP_MD* sha1Algorithm() {
    // A function-local static is set up once, even with several threads, and is never freed.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

void sha1(EVP_MD_CTX* ctx, std::initializer_list<std::string_view> parts, unsigned char* out) {
    EVP_DigestInit_ex(ctx, sha1Algorithm(), nullptr);
    for (std::string_view p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out, &length);
}

// HMAC (RFC 2104) over SHA-1.
std::array<unsigned char, kDigest> hmacSha1(std::string_view key, std::string_view text) {
    // thread_local gives each thread its own context, created on that thread's first signature, so
    // concurrent signers never share one.
    thread_local DigestContext digest;
    unsigned char keyBlock[kBlock] = {};
    // A key longer than the 64-byte block is replaced by its 20-byte digest; any shorter key is
    // zero-padded to the block.
    if (key.size() > kBlock) sha1(digest.ctx, {key}, keyBlock);
    else std::memcpy(keyBlock, key.data(), key.size());
    char inner[kBlock], outer[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(keyBlock[i] ^ 0x36);
        outer[i] = static_cast<char>(keyBlock[i] ^ 0x5c);
    }
    unsigned char innerDigest[kDigest];
    // Inner pass over (key XOR 0x36 block, text); the outer pass then hashes (key XOR 0x5c block,
    // inner digest).
    sha1(digest.ctx, {std::string_view(inner, kBlock), text}, innerDigest);
    std::array<unsigned char, kDigest> out{};
    sha1(digest.ctx, {std::string_view(outer, kBlock), std::string_view(reinterpret_cast<char*>(innerDigest), kDigest)},
         out.data());
    return out;
}

}  // namespace

std::string AuthHMAC_SHA1SignatureProvider::signClearText(std::string_view text, std::string_view secret) const {
    const auto digest = hmacSha1(secret, text);
    // 20 bytes encode to (22/3)*4 = 28 characters, under the 72-character line, so no CR LF is
    // added and 32 bytes are enough; on failure the result is empty.
    char buffer[32];
    std::size_t size = sizeof buffer;
    if (!Base64EncodeData(digest.data(), digest.size(), buffer, &size)) return {};
    return std::string(buffer, size);
}

}  // namespace pv
