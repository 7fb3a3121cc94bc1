// New random identifiers.
#pragma once

#include <string>

namespace pv {

class UUIDUtil {
public:
    // A new random UUID, 36 characters, upper-case 8-4-4-4-12.
    static std::string stringWithUUID();
};

}  // namespace pv
