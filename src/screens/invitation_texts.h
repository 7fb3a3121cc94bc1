// What invitations say: the SMS that asks a contact to use the service, and
// the end of the microblog post that @-mentions a friend.
#pragma once

#include <string>

namespace pv {

inline constexpr const char* kProductDownloadAddress = "http://www.parlavox.com/download";
inline constexpr const char* kProductWebAddress = "http://www.parlavox.com";

// The SMS body of an invitation, ending in the download address.
inline std::string smsInvitationText() {
    return std::string("我正在使用\"手机Parlavox\"，通过它可以给通讯录联系人和微博好友免费打IP电话，推荐你也来试试。下载地址：") +
           kProductDownloadAddress;
}

// What follows the @-mention of a friend in an invitation post.
inline std::string weiboInvitationText() {
    return std::string(":你好, 我正在使用\"Parlavox\"，通过它可以给通讯录联系人和微博好友免费打IP电话，推荐你也来试试。地址：") +
           kProductWebAddress + "。";
}

}  // namespace pv
