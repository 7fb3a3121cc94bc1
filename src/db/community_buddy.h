// A friend known to the service, one row of community_buddy: a microblog
// friend ("sina") or an address-book contact ("addr") with a line.
#pragma once

#include <optional>
#include <string>

namespace pv {

struct CommunityBuddy {
    std::optional<std::string> wType;
    std::optional<std::string> wUid;
    std::optional<std::string> name;  // the remark name the user gave
    std::optional<std::string> screenName;
    std::optional<std::string> profileImageUrl;
    std::optional<std::string> buddyInfo;  // the friend's entry as JSON text
    int kvId = -1;
    std::optional<std::string> linenumber;
    int onlineStautsInt = -1;  // in memory only: -1 unknown, 1 online, 0 offline
    int isSupportPush = 0;
    int abUid = -1;

    // The remark name unless blank, else the screen name unless blank, else "".
    std::string showName() const;
    std::string showNamePinyinString() const;
    std::string showNamePinyinFirstLetterString() const;
};

}  // namespace pv
