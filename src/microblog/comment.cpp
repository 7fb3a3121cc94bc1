/*
 * Fills the comment and private message models from a decoded JSON dictionary, with a default for
 * each missing key. The nested user, status and reply comment are built only when their object is
 * present, each through its own factory.
 */
#include "microblog/comment.h"

#include "microblog/model_reading.h"

namespace pv {

using microblog::objectForKey;
using microblog::textForKey;

Comment::Comment(const Dictionary& json) {
    commentId = getLongLongValueValueForKey(json, "id", -1);
    // commentKey copies commentId, so both are -1 when "id" is missing.
    commentKey = commentId;
    createdAt = getTimeValueForKey(json, "created_at", 0);
    text = textForKey(json, "text");
    auto parts = microblog::sourceForKey(json);
    source = std::move(parts.source);
    sourceUrl = std::move(parts.sourceUrl);
    favorited = getBoolValueForKey(json, "favorited", false);
    truncated = getBoolValueForKey(json, "truncated", false);
    if (const Dictionary* u = objectForKey(json, "user")) user = User::userWithJsonDictionary(*u);
    if (const Dictionary* s = objectForKey(json, "status")) status = Status::statusWithJsonDictionary(*s);
    // The reply comes from this same constructor, so nested replies are read as deep as the JSON
    // goes.
    if (const Dictionary* r = objectForKey(json, "reply_comment")) replyComment = commentWithJsonDictionary(*r);
}

// The age is measured against the loop's current time in seconds.
std::string Comment::timestamp() const { return microblog::ageText(createdAt, microblog::loopNowSeconds()); }

DirectMessage::DirectMessage(const Dictionary& json) {
    directMessageId = getLongLongValueValueForKey(json, "id", -1);
    text = textForKey(json, "text");
    senderId = getIntValueForKey(json, "sender_id", -1);
    recipientId = getIntValueForKey(json, "recipient_id", -1);
    senderScreenName = textForKey(json, "sender_screen_name");
    recipientScreenName = textForKey(json, "recipient_screen_name");
    if (const Dictionary* s = objectForKey(json, "sender")) sender = User::userWithJsonDictionary(*s);
    if (const Dictionary* r = objectForKey(json, "recipient")) recipient = User::userWithJsonDictionary(*r);
}

}  // namespace pv
