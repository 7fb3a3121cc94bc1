// One row of ab_register_status: an address-book number and its line on the service.
#pragma once

#include <optional>
#include <string>

namespace pv {

struct ABRegisterStatus {
    int kvId = -1;
    std::optional<std::string> linenumber;
    std::optional<std::string> phoneNumber;
    bool onlineStatus = false;  // in memory only
    int abUid = -1;
    int abIdentifier = -1;
    std::optional<std::string> compositeName;
};

}  // namespace pv
