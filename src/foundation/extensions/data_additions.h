// Digest and Base64 forms of raw bytes.
#pragma once

#include <string>

#include "core/value.h"

namespace pv {

// The MD5 digest as 32 lower-case hexadecimal digits.
std::string md5Hash(const Data& data);
// Base64 (standard alphabet) without "=" padding.
std::string newStringInBase64FromData(const Data& data);

}  // namespace pv
