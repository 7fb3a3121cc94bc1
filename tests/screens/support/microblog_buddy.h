// A microblog friend as the buddies tab stores it, with the friend's entry
// kept as JSON for the detail and invitation screens.
#pragma once

#include <string>

#include "db/community_buddy.h"
#include "json/object_json_writing.h"

namespace pv::test {

inline CommunityBuddy microblogBuddy(const std::string& uid, const std::string& screenName, int kvId,
                                     const std::string& line, const std::string& remark = "",
                                     const std::string& description = "") {
    CommunityBuddy b;
    b.wType = "sina";
    b.wUid = uid;
    b.screenName = screenName;
    b.name = remark;
    b.kvId = kvId;
    b.linenumber = line;
    Dictionary info{{"screen_name", screenName}, {"remark_name", remark}};
    if (!description.empty()) info.set("description", description);
    b.buddyInfo = JSONRepresentation(
        Value(Dictionary{{"weibo_type", "sina"}, {"weibo_uid", uid}, {"person_info", std::move(info)}}));
    return b;
}

}  // namespace pv::test
