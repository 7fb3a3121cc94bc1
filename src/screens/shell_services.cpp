#include "screens/shell_services.h"

#include "platform/services/user_defaults.h"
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

}  // namespace pv
