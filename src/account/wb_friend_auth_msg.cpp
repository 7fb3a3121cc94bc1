#include "account/wb_friend_auth_msg.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

WBFriendAuthMsg WBFriendAuthMsg::friendAuthMsgWithJsonDictionary(const Dictionary& d) {
    WBFriendAuthMsg m;
    m.friendAuthMsgId = intForKey(d, "friend_auth_msg_id");
    m.category = textForKey(d, "category");
    m.timeStamp = textForKey(d, "time_stamp");
    if (m.category == Value("request")) {
        m.weiboType = textForKey(d, "requestor_weibo_type");
        m.weiboUid = intForKey(d, "requestor_weibo_uid");
        m.screenName = textForKey(d, "requestor_screen_name");
        m.profileImageUrl = textForKey(d, "requestor_profile_image_url");
        m.memo = textForKey(d, "memo");
    } else if (m.category == Value("reply")) {
        m.weiboType = textForKey(d, "reply_weibo_type");
        m.weiboUid = intForKey(d, "reply_weibo_uid");
        m.screenName = textForKey(d, "reply_screen_name");
        // The server writes these two keys this way.
        m.profileImageUrl = textForKey(d, "replyProfileImageUrl");
        m.memo = textForKey(d, "relpy_memo");
        m.isAccept = flagForKey(d, "is_accept");
    }
    return m;
}

}  // namespace pv
