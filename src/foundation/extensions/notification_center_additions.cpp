#include "foundation/extensions/notification_center_additions.h"

#include <utility>

namespace pv {

// The queued post keeps its own copies of name, sender and user info, so the
// poster may drop its references at once.

void postNotificationOnMainThreadWithName(NotificationCenter& center, std::string name, const void* object,
                                          Value userInfo) {
    postNotificationOnMainThreadWithName(center, std::move(name), object, std::move(userInfo), false);
}

void postNotificationOnMainThreadWithName(NotificationCenter& center, std::string name, const void* object,
                                          Value userInfo, bool waitUntilDone) {
    center.postOnMainThread(Notification{std::move(name), object, std::move(userInfo)}, waitUntilDone);
}

void postNotificationOnMainThreadWithName(NotificationCenter& center, std::string name, const void* object) {
    postNotificationOnMainThreadWithName(center, std::move(name), object, Value(), false);
}

void postNotificationOnMainThread(NotificationCenter& center, Notification notification) {
    postNotificationOnMainThread(center, std::move(notification), false);
}

void postNotificationOnMainThread(NotificationCenter& center, Notification notification, bool waitUntilDone) {
    center.postOnMainThread(std::move(notification), waitUntilDone);
}

}  // namespace pv
