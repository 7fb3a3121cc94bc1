#include "platform/ui/services/desktop_platform.h"

#include "platform/core/log.h"
#include "platform/core/paths.h"
#include "platform/core/run_loop.h"
#include "platform/services/desktop/url_handler.h"
#include "platform/services/push/remote_notification_service.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/services/application.h"

namespace pv {

struct DesktopPlatform::Parts {
    std::shared_ptr<push::RemoteNotificationService> notifications;
};

DesktopPlatform::DesktopPlatform(int argc, const char* const* argv, RunLoop& loop) : parts_(std::make_unique<Parts>()) {
    UserDefaults::standard().setArgumentDomain(UserDefaults::argumentDomain(argc, argv));
    const auto logFile = Paths::library() / "Logs" / "parlavox.log";
    // A log that cannot be opened is only warned about; start-up goes on.
    if (!log::openFile(logFile)) log::writef(log::Level::Warning, "cannot write the log to %s", logFile.c_str());
    parts_->notifications = std::make_shared<push::RemoteNotificationService>(loop);
    UIApplication::sharedApplication().setRemoteNotificationService(parts_->notifications);
    // tel:, sms: and mailto: go to the programs the desktop registered.
    UIApplication::sharedApplication().setURLHandler([](const std::string& url) {
        std::string why;
        if (desktop::openURL(url, &why)) return true;
        log::writef(log::Level::Warning, "cannot open %s: %s", url.c_str(), why.c_str());
        return false;
    });
}

DesktopPlatform::~DesktopPlatform() {
    // Clears the application's handler and service before this object's parts go, so the
    // application keeps no route into them.
    UIApplication::sharedApplication().setURLHandler(nullptr);
    UIApplication::sharedApplication().setRemoteNotificationService(nullptr);
    log::openFile({});
}

}  // namespace pv
