// One DIGEST-MD5 exchange (RFC 2831, qop "auth", nonce count 1, no
// authorisation identity): the parsed challenge and the response built from it.
#pragma once

#include <optional>
#include <string>

#include "chat/xml/pv_xml_node.h"

namespace pv {

class XMPPDigestAuthentication {
public:
    // Parses the Base64 text of a challenge element.
    explicit XMPPDigestAuthentication(const PVXMLElement& challenge);
    // Parses an already decoded challenge text.
    static XMPPDigestAuthentication fromDecodedChallenge(const std::string& text);

    const std::optional<std::string>& rspauth() const { return rspauth_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::optional<std::string>& nonce() const { return nonce_; }
    const std::optional<std::string>& qop() const { return qop_; }
    const std::string& cnonce() const { return cnonce_; }
    void setRealm(const std::string& realm) { realm_ = realm; }
    void setDigestURI(const std::string& uri) { digestURI_ = uri; }
    void setUsername(const std::string& username, const std::string& password) {
        username_ = username;
        password_ = password;
    }
    // For tests of the computation: a fixed client nonce.
    void setCnonce(const std::string& cnonce) { cnonce_ = cnonce; }

    // 32 lower-case hexadecimal digits.
    std::string response() const;
    std::string fullResponse() const;
    std::string base64EncodedFullResponse() const;

private:
    XMPPDigestAuthentication() = default;
    void parse(const std::string& text);

    std::optional<std::string> rspauth_, realm_, nonce_, qop_;
    std::string username_, password_, cnonce_, digestURI_;
};

}  // namespace pv
