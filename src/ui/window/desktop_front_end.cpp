/*
 * Opens a Qt desktop window in front of the program's run loop, unless headless mode is asked for
 * or no display is found. The constructor puts Qt on GLib's main context and bridges it to the run
 * loop. It then builds the phone window with actions that map minimising to background and
 * foreground, and closing to termination. It also installs sound output and sends screen-update
 * notices to the window on the main thread. The destructor drops the update handler first, then
 * tears down the sound output, window, bridge and application in that order.
 */
#include "ui/window/desktop_front_end.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <cstdlib>
#include <string_view>

#include "platform/audio/system_sound_output.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "ui/services/application.h"
#include "ui/views/screen_updates.h"
#include "ui/window/glib_loop_bridge.h"
#include "ui/window/phone_window.h"
#include "ui/window/qt_values.h"

namespace pv {

namespace {
bool set(const char* name) {
    // A variable counts as set only when it exists and is non-empty.
    const char* v = std::getenv(name);
    return v && *v;
}
}  // namespace

bool DesktopFrontEnd::displayAvailable() {
    return set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY") || set("DISPLAY");
}

std::unique_ptr<DesktopFrontEnd> DesktopFrontEnd::openUnlessHeadless(int& argc, char** argv, RunLoop& loop) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--headless") return nullptr;
    if (!displayAvailable()) {
        log::writef(log::Level::Info, "no display: running without a window (--headless)");
        return nullptr;
    }
    auto frontEnd = std::make_unique<DesktopFrontEnd>(argc, argv, loop);
    frontEnd->show();
    return frontEnd;
}

DesktopFrontEnd::DesktopFrontEnd(int& argc, char** argv, RunLoop& loop) : loop_(loop) {
    // Qt's events must live in GLib's main context for the run loop to drive them.
    qunsetenv("QT_NO_GLIB");
    // A process that already has its Qt application (tests) keeps it.
    if (!QCoreApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parlavox"));
    // Qt does not quit on its own when the window closes; closing goes through actions.close
    // instead.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(paint::fontFor(UIFont::systemFontOfSize(14)));
    // A missing or non-GLib dispatcher is only logged; construction carries on.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(); !dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        log::writef(log::Level::Error, "window: Qt does not run on GLib here; the window will not get its events");
    bridge_ = std::make_unique<GlibLoopBridge>(loop_);

    UIApplication& application = UIApplication::sharedApplication();
    PhoneWindow::Actions actions;
    actions.home = [this] { window_->showMinimized(); };
    actions.minimized = [&application](bool minimized) {
        // The state changes only when it differs, so repeated minimise or restore signals do not
        // send duplicate transitions.
        if (minimized && application.applicationState() != UIApplicationState::Background) application.enterBackground();
        else if (!minimized && application.applicationState() == UIApplicationState::Background) application.enterForeground();
    };
    // Closing the window ends the program as a stop signal does.
    actions.close = [this, &application] {
        // Terminates the application, then writes out the defaults, then stops the loop, in that
        // order.
        application.terminate();
        UserDefaults::standard().synchronize();
        loop_.stop();
    };
    window_ = std::make_unique<PhoneWindow>(std::move(actions));
    sounds_ = std::make_unique<audio::SystemSoundOutput>(loop_);
    sounds_->install();
    setScreenUpdateHandler([this] {
        // Off the main thread, the window update is posted to the loop instead of called directly.
        if (RunLoop::isMainThread()) {
            window_->screenChanged();
            return;
        }
        loop_.post([this] { window_->screenChanged(); });
    });
}

DesktopFrontEnd::~DesktopFrontEnd() {
    // Cleared first so that later screen updates stop calling into this object while its parts are
    // torn down.
    setScreenUpdateHandler(nullptr);
    sounds_.reset();
    window_.reset();
    bridge_.reset();
    // The QApplication goes last, and only if this object created it.
    app_.reset();
}

void DesktopFrontEnd::show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace pv
