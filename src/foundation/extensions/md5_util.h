// The digests the account-server client signs its requests with.
#pragma once

#include <string>
#include <string_view>

namespace pv {

class MD5Util {
public:
    // 32 lower-case hexadecimal digits of the MD5 digest of the UTF-8 bytes.
    std::string md5HexDigest(std::string_view text) const;
    // Base64 of the same digest (24 characters).
    std::string md5HexDigestBase64(std::string_view text) const;
};

}  // namespace pv
