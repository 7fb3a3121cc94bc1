// What the account server accepts in the JSON texts a phone sends about
// friends: a reason for the first thing wrong, nothing when all is well.
// Each check covers the whole text before anything is applied, so a bad
// entry refuses the request whole.
#pragma once

#include <optional>
#include <string>

#include "core/value.h"

namespace pv::test {

// update_friends: an array of {action, weibo_type, weibo_uid} objects,
// "added" and "updated" ones with a person_info of texts (a non-empty
// screen_name among them), "removed" ones with nothing more.
std::optional<std::string> checkFriendUpdates(const Value& updates, const std::string& weiboType);

// friends_data of an invitation: one {weibo_type, weibo_uids} object per
// account type, each uid a non-empty text listed once.
std::optional<std::string> checkInvitationList(const Value& list, const std::string& weiboType);

// auth_param of a microblog binding: exactly the texts oauth_token and
// oauth_token_secret, neither empty.
std::optional<std::string> checkMicroblogAuthParam(const Value& param);

// A flag field: "true" or "false".
bool isFlagText(const std::string& text);

// A decimal integer field (an optional minus sign, then digits).
std::optional<int> integerField(const std::string& text);

}  // namespace pv::test
