// What the contact and detail screens ask of the application shell, each
// answered sensibly while no shell runs (a screen shown on its own).
#pragma once

#include <optional>
#include <string>

#include "core/notification_center.h"

namespace pv {

// Whether a friend shows as online; offline without a shell.
bool friendOnlineMark(int kvId, bool isSupportPush);
// The shell's normalised form of a number (the number itself without a shell).
std::string normalizedPhoneNumber(const std::string& number);
// The user's own account meta under the user-defaults key.
std::optional<std::string> ownAccountMeta(const char* key);

// A presence notification of the chat client: presence push switched off
// (every mark changes), or one friend's presence.
struct PresenceEvent {
    bool pushSwitchedOff = false;
    std::optional<long long> kvId;  // the sender's service id, by integer value; none when unreadable
    std::string fromStr;
    bool isOnline = false;
};
PresenceEvent presenceEvent(const Notification& notification);

}  // namespace pv
