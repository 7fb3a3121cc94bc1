#include "ui/services/desktop_platform.h"

#include "platform/audio/audio_unit.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/run_loop.h"
#include "platform/services/account_files.h"
#include "platform/services/desktop/system_sleep_watcher.h"
#include "platform/services/desktop/phone_links.h"
#include "platform/services/desktop/url_handler.h"
#include "platform/services/push/remote_notification_service.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/services/application.h"
#include "ui/services/sleep_lifecycle.h"

namespace pv {

struct DesktopPlatform::Parts {
    std::shared_ptr<push::RemoteNotificationService> notifications;
    SleepLifecycle sleep{UIApplication::sharedApplication()};
    std::unique_ptr<desktop::SystemSleepWatcher> sleepWatcher;
};

DesktopPlatform::DesktopPlatform(int argc, const char* const* argv, RunLoop& loop) : parts_(std::make_unique<Parts>()) {
    // The log first: why a setting could not be read, and what was narrowed,
    // belong in it.
    const auto logFile = Paths::logFile();
    if (!log::openFile(logFile)) log::writef(log::Level::Warning, "cannot write the log to %s", logFile.c_str());
    account_files::narrow();
    UserDefaults::standard().setArgumentDomain(UserDefaults::argumentDomain(argc, argv));
    // Calls and sounds use ALSA's default device unless PARLAVOX_AUDIO names
    // another device or files.
    log::writef(log::Level::Info, "sound: %s", audio::useBackendFromEnvironment().c_str());
    parts_->notifications = std::make_shared<push::RemoteNotificationService>(loop);
    UIApplication::sharedApplication().setRemoteNotificationService(parts_->notifications);
    // tel:, sms: and mailto: go to the programs the desktop registered, and
    // so do text messages: the device can send text while one takes sms:.
    UIApplication::sharedApplication().setURLHandler([](const std::string& url) {
        const std::string link = desktop::desktopURL(url);
        std::string why;
        if (desktop::openURL(link, &why)) return true;
        log::writef(log::Level::Warning, "cannot open %s: %s", link.c_str(), why.c_str());
        return false;
    });
    MFMessageComposeViewController::setMessageSender(
        [](const std::vector<std::string>& recipients, const std::string& body) {
            std::string why;
            if (desktop::sendTextMessage(recipients, body, &why)) return true;
            log::writef(log::Level::Warning, "cannot send the text message: %s", why.c_str());
            return false;
        },
        [] { return desktop::canSendTextMessages(); });
    // Suspend and resume move the application as a phone's screen lock does.
    Parts* parts = parts_.get();
    parts_->sleepWatcher = std::make_unique<desktop::SystemSleepWatcher>(loop, [parts](bool sleeping) {
        if (sleeping)
            parts->sleep.systemWillSleep();
        else
            parts->sleep.systemDidWake();
    });
    std::string why;
    if (!parts_->sleepWatcher->start(&why))
        log::writef(log::Level::Info, "suspend and resume are not followed (%s)", why.c_str());
}

DesktopPlatform::~DesktopPlatform() {
    UIApplication::sharedApplication().setURLHandler(nullptr);
    MFMessageComposeViewController::setMessageSender(nullptr);
    UIApplication::sharedApplication().setRemoteNotificationService(nullptr);
    log::openFile({});
}

}  // namespace pv
