// The one masking of secrets for every log: what a line of protocol traffic
// or a server's reply may carry that would let a reader of the log log in,
// or confirm a guessed password offline.
#pragma once

#include <string>
#include <string_view>

namespace pv::log {

// The text with each secret replaced by "***":
//  - the content of XML elements that carry authentication payloads (SASL
//    auth, challenge, response and success; the legacy login's password and
//    digest), whatever their prefix;
//  - the value of every key=value, key: value or "key": value pair whose key
//    names a secret (password, the digest response and its nonces, tokens,
//    signatures), in any letter case and with any spacing, quoted or not.
std::string masked(std::string_view text);

// For a stream logged in the pieces it arrives in: an authentication element
// (or its start tag) cut by the end of one piece stays masked in the next,
// up to its end tag.
class MaskedStream {
public:
    std::string masked(std::string_view piece);

private:
    std::string openElement_;  // the secret element the last piece ended inside
    std::string openTag_;      // a start tag the last piece ended inside
};

}  // namespace pv::log
