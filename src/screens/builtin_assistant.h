// The built-in voice assistant at the number 8888114: shown as a friend
// whatever the address book holds.
#pragma once

#include <string>

#include "account/wb_friend.h"
#include "db/community_buddy.h"

namespace pv {

inline constexpr const char* kAssistantNumber = "8888114";
inline constexpr const char* kAssistantName = "语音小秘书";

// The assistant's picture on the microblog service's image host (the
// setting "microblogImageHost", else the service's own).
std::string assistantPictureURL();
// As a friend of the in-call screen.
CommunityBuddy builtinAssistantBuddy();
// As the friend the call log's detail screen shows, with the row's number.
WBFriend builtinAssistantFriend(const std::string& lineNumber);

}  // namespace pv
