// Parlavox: opens the phone's window (unless --headless or without a
// display), sets up what the desktop gives in place of the phone platform,
// and runs the application loop with the application delegate until the
// process is told to stop. With --import-contacts or --export-contacts it
// only moves contacts between the address book and a vCard file.
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <iostream>
#include <malloc.h>

#include "app/kv_parlavox_app_delegate.h"
#include "http_ui/authentication_dialog.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/run_loop.h"
#include "platform/addressbook/contacts_file_command.h"
#include "platform/services/user_defaults.h"
#include "ui/services/application.h"
#include "ui/services/desktop_platform.h"
#include "ui/window/desktop_front_end.h"

int main(int argc, char** argv) {
    if (const auto status = pv::runContactsFileCommand(argc, argv, std::cout, std::cerr, pv::Paths::logFile()))
        return *status;
    // A burst of requests frees a few hundred kilobytes at once: handing that
    // back to the system at each burst's end and taking it again at the next
    // costs page faults and a page-table flush on every core the program runs on.
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    auto& loop = pv::RunLoop::main();
    // The one place the front end is chosen: the window, or none (headless).
    const auto window = pv::DesktopFrontEnd::openUnlessHeadless(argc, argv, loop);
    const pv::DesktopPlatform platform(argc, argv, loop);
    pv::log::writef(pv::log::Level::Info, "Parlavox is up (home %s, settings %s)", pv::Paths::home().c_str(),
                    pv::UserDefaults::standard().file().c_str());
    pv::PVAuthenticationDialog::registerWithRequests();

    pv::KVParlavoxAppDelegate delegate;
    boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (ec) return;
        pv::log::writef(pv::log::Level::Info, "signal %d: stopping", signal);
        pv::UIApplication::sharedApplication().terminate();
        pv::UserDefaults::standard().synchronize();
        loop.stop();
    });
    const int status = pv::UIApplicationMain(argc, argv, &delegate);
    pv::UIApplication::sharedApplication().setDelegate(nullptr);
    return status;
}
