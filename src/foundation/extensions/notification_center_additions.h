// Posting notifications so that observers always run on the main thread:
// at once when the caller is on it, else handed to the main loop. This is
// how the SIP stack's threads and the chat client announce their events.
#pragma once

#include <string>

#include "core/notification_center.h"

namespace pv {

// Without waiting: from another thread this returns before observers run.
void postNotificationOnMainThreadWithName(NotificationCenter& center, std::string name, const void* object,
                                          Value userInfo);
// From another thread with waitUntilDone, blocks until the observers ran.
void postNotificationOnMainThreadWithName(NotificationCenter& center, std::string name, const void* object,
                                          Value userInfo, bool waitUntilDone);
void postNotificationOnMainThreadWithName(NotificationCenter& center, std::string name, const void* object);

void postNotificationOnMainThread(NotificationCenter& center, Notification notification);
void postNotificationOnMainThread(NotificationCenter& center, Notification notification, bool waitUntilDone);

}  // namespace pv
