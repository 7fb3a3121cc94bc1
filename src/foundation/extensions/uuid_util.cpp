/*
 * Hands identifier creation to the crypto helper's UUID string.
 */
#include "foundation/extensions/uuid_util.h"

#include "core/crypto.h"

namespace pv {

std::string UUIDUtil::stringWithUUID() { return crypto::uuidString(); }

}  // namespace pv
