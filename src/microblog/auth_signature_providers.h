// What signs the base string: HMAC-SHA1 under the combined secret, or the
// secret itself (PLAINTEXT).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pv {

class AuthSignatureProviding {
public:
    virtual ~AuthSignatureProviding() = default;
    // The oauth_signature_method value.
    virtual std::string name() const = 0;
    virtual std::string signClearText(std::string_view text, std::string_view secret) const = 0;
};

class AuthHMAC_SHA1SignatureProvider : public AuthSignatureProviding {
public:
    std::string name() const override { return "HMAC-SHA1"; }
    // Base64 of the 20-byte digest: 28 characters ending in "=".
    std::string signClearText(std::string_view text, std::string_view secret) const override;
};

class AuthPlaintextSignatureProvider : public AuthSignatureProviding {
public:
    std::string name() const override { return "PLAINTEXT"; }
    std::string signClearText(std::string_view, std::string_view secret) const override { return std::string(secret); }
};

}  // namespace pv
