#include "microblog/auth_signature_providers.h"

#include "microblog/base64_transcoder.h"
#include "platform/core/crypto.h"

namespace pv {

std::string AuthHMAC_SHA1SignatureProvider::signClearText(std::string_view text, std::string_view secret) const {
    const crypto::Sha1Digest digest = crypto::hmacSha1(secret, text);
    char buffer[32];
    std::size_t size = sizeof buffer;
    if (!Base64EncodeData(digest.data(), digest.size(), buffer, &size)) return {};
    return std::string(buffer, size);
}

}  // namespace pv
