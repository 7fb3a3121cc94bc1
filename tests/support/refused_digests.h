// While alive, the process's default OpenSSL library context fetches only
// algorithms with the "fips" property, which this machine's providers do not
// have: every digest and HMAC fails, as on a system whose policy refuses
// them. For tests of what happens when a digest cannot be made.
#pragma once

#include <openssl/evp.h>

namespace pv::test {

class RefusedDigests {
public:
    RefusedDigests() { EVP_set_default_properties(nullptr, "fips=yes"); }
    ~RefusedDigests() { EVP_set_default_properties(nullptr, ""); }
    RefusedDigests(const RefusedDigests&) = delete;
    RefusedDigests& operator=(const RefusedDigests&) = delete;
};

}  // namespace pv::test
