/*
 * Hashes and Base64-encodes byte buffers by viewing their bytes as text for the crypto helpers.
 */
#include "foundation/extensions/data_additions.h"

#include <string_view>

#include "core/crypto.h"

namespace pv {

namespace {
std::string_view bytesOf(const Data& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}
}  // namespace

std::string md5Hash(const Data& data) { return crypto::hex(crypto::md5(bytesOf(data))); }

std::string newStringInBase64FromData(const Data& data) {
    std::string text = crypto::base64Encode(bytesOf(data));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

}  // namespace pv
