/*
 * Works out the name a friend is shown by and its two pinyin forms; both pinyin forms start from
 * showName, so they follow its fallback from remark name to screen name to "".
 */
#include "db/community_buddy.h"

#include "foundation/extensions/string_additions.h"
#include "foundation/extensions/string_pinyin.h"

namespace pv {

std::string CommunityBuddy::showName() const {
    if (name && !isEmptyOrWhitespace(*name)) return *name;
    if (screenName && !isEmptyOrWhitespace(*screenName)) return *screenName;
    return "";
}

// The shown name's pinyin, with "||" as the separator.
std::string CommunityBuddy::showNamePinyinString() const { return hanyuPinyinString(showName(), "||"); }

std::string CommunityBuddy::showNamePinyinFirstLetterString() const {
    return hanyuPinyinFirstLetterString(showName(), "");
}

}  // namespace pv
