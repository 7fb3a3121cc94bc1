// The service's side of OAuth 1.0, written from the standard and kept apart
// from the client's signer so that each checks the other: the Authorization
// header read back, the signature base string rebuilt, the signature
// compared, and stale timestamps and replayed nonces refused.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/http_server/http_test_server.h"

namespace pv::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "OAuth a="1", b="2"" as pairs (values percent-decoded); none when the
// header is not an OAuth one.
std::optional<std::map<std::string, std::string>> parseOAuthHeader(const std::string& header);
// application/x-www-form-urlencoded as pairs ("+" is a blank).
Pairs decodeFormPairs(const std::string& text);
// The text fields of a multipart/form-data body (parts without a file name).
Pairs multipartTextFields(const std::string& body, const std::string& boundary);
std::string oauthEncode(const std::string& text);

struct OAuthCheck {
    bool ok = false;
    std::string reason;  // why it was refused
    std::map<std::string, std::string> protocol;  // the header's oauth_* values
};

class OAuthVerifier {
public:
    // How far a timestamp may lie from the double's clock.
    static constexpr std::chrono::seconds kWindow{300};

    // Checks the request's signature with the consumer secret and the
    // token secret found for its oauth_token (empty when none is named).
    OAuthCheck verify(const ReceivedRequest& request, const std::string& baseAddressHost,
                      const std::map<std::string, std::string>& consumers,
                      const std::map<std::string, std::string>& tokenSecrets);
    // Moves the double's clock (a test of stale timestamps).
    void setClockOffset(std::chrono::seconds offset);

private:
    std::mutex mutex_;
    std::chrono::seconds offset_{0};
    std::set<std::pair<std::string, std::string>> seenNonces_;  // (consumer, timestamp + nonce)
};

}  // namespace pv::test
