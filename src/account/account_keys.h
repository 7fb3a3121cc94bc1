// The user-defaults keys of the account state, and the settings of the
// account-server client.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "voip/sip_settings.h"

namespace pv::account {

inline constexpr const char* kUser = "kv_user";
inline constexpr const char* kId = "kv_id";
inline constexpr const char* kCheckToken = "kv_check_token";
// The line, which the softphone reads under these keys.
inline constexpr const char* kUsername = sip_settings::kLineNumberKey;
inline constexpr const char* kPassword = sip_settings::kLinePasswordKey;
inline constexpr const char* kAddrAccount = "kv_addr_account";
inline constexpr const char* kAddrAuthParam = "kv_addr_auth_param";
inline constexpr const char* kCommunityAccount = "kv_community_account";
inline constexpr const char* kCommunityAuthParam = "kv_community_auth_param";
inline constexpr const char* kAuthData = "authData";
inline constexpr const char* kDeviceToken = "device_token";
// The number the user signed up with.
inline constexpr const char* kRegMobileNumber = "kv_reg_mobile_number";
// The friend-list versions of the last complete downloads, as decimal text.
inline constexpr const char* kAddrFriendVersion = "addr_friend_version";
inline constexpr const char* kBuddyFriendVersion = "buddy_friend_version";
// JSON text of the bound microblog user's profile.
inline constexpr const char* kCommunityAccountInfo = "kv_community_account_info";

// The bound microblog account's keys: they go when it is unbound.
inline constexpr std::array<const char*, 5> kMicroblogBindingKeys = {
    kCommunityAccountInfo, kAuthData, kCommunityAccount, kCommunityAuthParam, kBuddyFriendVersion};
// Every key of the signed-in account, in the order a logout removes them.
// The softphone settings, the device token, the chat resource and the
// user's options are the user's own and stay for the next account.
inline constexpr std::array<const char*, 14> kAccountKeys = {
    kId, kUser, kCheckToken, kRegMobileNumber, kUsername, kPassword, kAddrAccount, kAddrAuthParam,
    kAddrFriendVersion, kAuthData, kCommunityAccountInfo, kCommunityAccount, kCommunityAuthParam,
    kBuddyFriendVersion};
// An unbinding never leaves a key that a logout would keep.
static_assert([] {
    for (std::string_view key : kMicroblogBindingKeys)
        if (std::find(kAccountKeys.begin(), kAccountKeys.end(), key) == kAccountKeys.end()) return false;
    return true;
}());

// Removes the keys in one save: all go, or, when the save fails, all stay.
bool removeKeys(std::span<const char* const> keys);

// The account server's base address (plain HTTP, no trailing slash).
inline constexpr const char* kServerSetting = "accountServer";
inline constexpr const char* kDefaultServer = "http://account.parlavox.com";
// The secret hashed into the signatures of the anonymous requests; never sent.
inline constexpr const char* kAppSecretSetting = "accountServerAppSecret";
inline constexpr const char* kDefaultAppSecret = "a7e03c9b1d54f86e2b90cd";
// The application key the anonymous requests send.
inline constexpr const char* kAppKey = "840215937761408";
inline constexpr const char* kApiVersion = "1.3";

// The setting, else the default; a trailing slash is dropped.
std::string serverBaseAddress();
std::string appSecret();
// MD5 (32 lower-case hex digits) of "key:account:secret".
std::string signature(const std::string& loginAccount);
// MD5 of "key:account:argument:secret".
std::string signature(const std::string& loginAccount, const std::string& argument);

}  // namespace pv::account
