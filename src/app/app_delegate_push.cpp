// Remote notifications: the device token kept for the account server, a
// refused registration shown once, missed-call pushes to the call-log tab.
#include "account/account_keys.h"
#include "app/kv_parlavox_app_delegate.h"
#include "app/notice.h"
#include "core/log.h"
#include "core/log_masking.h"
#include "platform/services/user_defaults.h"

namespace pv {

void KVParlavoxAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) {
    std::string text;
    for (char c : dataDescription(token))
        if (c != '<' && c != '>' && c != ' ') text += c;
    // The token lets anyone push to this phone: the log names it masked.
    log::info(log::masked("device_token=" + text));
    UserDefaults::standard().setObject(account::kDeviceToken, text);
    UserDefaults::standard().synchronize();
}

void KVParlavoxAppDelegate::didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& error) {
    log::error("Error in registration. Error: " + error.localizedDescription());
    showNotice("提示", "设备不支持推送服务.");
}

void KVParlavoxAppDelegate::didReceiveRemoteNotification(UIApplication&, const Value& userInfo) {
    log::info("Received remote notification: " + userInfo.debugDescription());
    missedCallTab_.didReceiveRemoteNotification(userInfo);
}

}  // namespace pv
