/*
 * Forwards both digests to the free functions of the same names; the class holds no state.
 */
#include "foundation/extensions/md5_util.h"

#include "foundation/extensions/string_additions.h"

namespace pv {

std::string MD5Util::md5HexDigest(std::string_view text) const { return pv::md5HexDigest(text); }

std::string MD5Util::md5HexDigestBase64(std::string_view text) const { return pv::md5HexDigestBase64(text); }

}  // namespace pv
