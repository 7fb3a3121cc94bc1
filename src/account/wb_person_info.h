// A person as the account server and the microblog describe one. Fields are
// JSON values: none until set, "" when read from a reply without them.
#pragma once

#include "core/value.h"

namespace pv {

struct WBPersonInfo {
    Value screenName;
    Value remarkName;  // the user's own name for this friend
    Value profileImageUrl;
    Value description;
    Value gender;
    Value homePage;
    Value location;

    static WBPersonInfo personInfoWithJsonDictionary(const Dictionary& dictionary);
    // The seven keys in order, each only when its field is set.
    Dictionary personInfoToJsonDictionary() const;
};

}  // namespace pv
