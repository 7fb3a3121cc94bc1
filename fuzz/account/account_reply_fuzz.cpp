// libFuzzer target for the account server's replies: the JSON text read as
// every reply model the client has (a reply may reach any of them when the
// server or the path to it misbehaves). Besides "no crash, no leak, no read
// out of bounds", a friend written back to JSON (as the friend store keeps
// it) must read back as the same friend.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "account/parlavox_user_info.h"
#include "account/wb_app_version.h"
#include "account/wb_friend.h"
#include "account/wb_friend_auth_msg.h"
#include "account/wb_missed_call.h"
#include "account/wb_person_info.h"
#include "account/wb_search_user_result.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"

namespace {

[[noreturn]] void broken(const char* promise, const std::string& detail) {
    std::fprintf(stderr, "account_reply_fuzz: %s: %s\n", promise, detail.c_str());
    std::abort();
}

void readEverywhere(const pv::Dictionary& d) {
    (void)pv::ParlavoxUserInfo::userInfoWithJsonDictionary(d);
    (void)pv::ParlavoxUserBoundAccountInfo::accountInfoWithJsonDictionary(d);
    (void)pv::ParlavoxLineInfo::lineInfoWithJsonDictionary(d);
    (void)pv::WBAppVersion::appVersionWithJsonDictionary(d);
    (void)pv::WBFriendResult::friendResultWithJsonDictionary(d);
    (void)pv::WBFriendAuthMsg::friendAuthMsgWithJsonDictionary(d);
    (void)pv::WBMissedCall::missedCallWithJsonDictionary(d);
    (void)pv::WBSearchUserResult::searchUserResultWithJsonDictionary(d);
    (void)pv::WBPersonInfo::personInfoWithJsonDictionary(d);

    const pv::WBFriend f = pv::WBFriend::friendWithJsonDictionary(d);
    const pv::Dictionary stored = f.friendToJsonDictionary();
    const auto text = pv::JSONRepresentation(pv::Value(stored));
    if (!text) return;  // a value JSON cannot hold (a number out of range) is refused, not mangled
    const auto reread = pv::JSONValue(*text);
    if (!reread || !reread->isDictionary()) broken("a stored friend is not JSON", *text);
    const pv::WBFriend again = pv::WBFriend::friendWithJsonDictionary(reread->dictionary());
    const auto secondText = pv::JSONRepresentation(pv::Value(again.friendToJsonDictionary()));
    if (secondText != text) broken("a stored friend reads back differently", *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = pv::JSONValue(text);
    if (!parsed) return 0;
    if (parsed->isDictionary()) readEverywhere(parsed->dictionary());
    if (parsed->isArray())
        for (const pv::Value& element : parsed->array())
            if (element.isDictionary()) readEverywhere(element.dictionary());
    return 0;
}
