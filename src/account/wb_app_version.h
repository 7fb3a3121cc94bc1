// The application-version reply (no screen asks for it yet).
#pragma once

#include <cstdint>

#include "core/value.h"

namespace pv {

struct WBAppVersion {
    Value appUid;
    Value appName;
    Value updatePackUrl;
    Value installPackUrl;
    Value verStr;
    std::int32_t verInt = 0;
    Value description;  // whatever the JSON holds: a text or a list of texts
    Value publishTime;

    static WBAppVersion appVersionWithJsonDictionary(const Dictionary& dictionary);
};

}  // namespace pv
