/*
 * Reads a friend-authorisation message, and the category chooses the key set: requestor_ keys for
 * a request, or reply_ keys plus is_accept for a reply.
 */
#include "account/wb_friend_auth_msg.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

WBFriendAuthMsg WBFriendAuthMsg::friendAuthMsgWithJsonDictionary(const Dictionary& d) {
    WBFriendAuthMsg m;
    m.friendAuthMsgId = getIntValueForKey(d, "friend_auth_msg_id", -1);
    m.category = textForKey(d, "category");
    m.timeStamp = textForKey(d, "time_stamp");
    // Any other category, or none at all, reads only the id, category and time stamp; weiboUid
    // stays 0 and isAccept stays false.
    if (m.category == Value("request")) {
        m.weiboType = textForKey(d, "requestor_weibo_type");
        // The user id is read as an integer here, unlike the Value ids of friends and search
        // users.
        m.weiboUid = getIntValueForKey(d, "requestor_weibo_uid", -1);
        m.screenName = textForKey(d, "requestor_screen_name");
        m.profileImageUrl = textForKey(d, "requestor_profile_image_url");
        m.memo = textForKey(d, "memo");
    } else if (m.category == Value("reply")) {
        m.weiboType = textForKey(d, "reply_weibo_type");
        m.weiboUid = getIntValueForKey(d, "reply_weibo_uid", -1);
        m.screenName = textForKey(d, "reply_screen_name");
        // The server writes these two keys this way.
        m.profileImageUrl = textForKey(d, "replyProfileImageUrl");
        m.memo = textForKey(d, "relpy_memo");
        m.isAccept = getBoolValueForKey(d, "is_accept", false);
    }
    return m;
}

}  // namespace pv
