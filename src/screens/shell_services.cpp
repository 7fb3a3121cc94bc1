/*
 * Bridges from the screens to the app shell and the user defaults. Each shell call checks
 * appShell() and falls back to offline or to the unchanged number. presenceEvent turns a presence
 * notification's userInfo into a PresenceEvent.
 */
#include "screens/shell_services.h"

#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "screens/decimal_text.h"
#include "screens/app_shell.h"

namespace pv {

bool friendOnlineMark(int kvId, bool isSupportPush) {
    AppShell* shell = appShell();
    return shell && shell->getOnlineStatus(kvId, isSupportPush);
}

std::string normalizedPhoneNumber(const std::string& number) {
    AppShell* shell = appShell();
    return shell ? shell->normalizePhoneNumber(number) : number;
}

std::optional<std::string> ownAccountMeta(const char* key) { return UserDefaults::standard().stringForKey(key); }

PresenceEvent presenceEvent(const Notification& n) {
    PresenceEvent event;
    const Value& push = n.userInfo["isPushFriendPresence"];
    // A missing isPushFriendPresence leaves pushSwitchedOff false; only an explicit zero sets it.
    event.pushSwitchedOff = !push.isNull() && push.toInt64() == 0;
    const Value& from = n.userInfo["fromUsr"];
    if (from.isString()) {
        // A string sender is parsed as a decimal integer, and a failure leaves kvId empty with a
        // warning. A number is taken as it is, and any other type also leaves kvId empty.
        const auto id = decimalInteger(from.string());
        if (!id) log::writef(log::Level::Warning, "a presence from \"%s\", which is no service id", from.string().c_str());
        event.kvId = id;
    } else if (from.isNumber()) {
        event.kvId = from.toInt64();
    }
    if (n.userInfo["fromStr"].isString()) event.fromStr = n.userInfo["fromStr"].string();
    event.isOnline = n.userInfo["isOnline"].toInt64() != 0;
    return event;
}

}  // namespace pv
