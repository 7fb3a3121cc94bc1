// What the buddy list does for the screens it opens: post a microblog
// status, and start a pass over the mutual followers. Both optional.
#pragma once

#include <string>

namespace pv {

class BuddyDelegate {
public:
    virtual ~BuddyDelegate() = default;
    // False when the delegate cannot post.
    virtual bool respondsToSendWeiboMessage() const { return false; }
    virtual void sendWeiboMessage(const std::string& /*message*/) {}
    virtual void getRemoteAttachedBuddyList(bool /*force*/) {}
};

}  // namespace pv
