// Parlavox: starts the application, loads its settings, opens the phone's
// window (unless --headless or without a display) and runs the main loop
// until it is told to stop.
#include <boost/asio/signal_set.hpp>

#include <csignal>

#include "platform/core/log.h"
#include "platform/core/paths.h"
#include "platform/core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/services/desktop_platform.h"
#include "platform/ui/window/desktop_front_end.h"

int main(int argc, char** argv) {
    auto& loop = pv::RunLoop::main();
    const auto window = pv::DesktopFrontEnd::openUnlessHeadless(argc, argv, loop);
    const pv::DesktopPlatform platform(argc, argv, loop);
    auto& defaults = pv::UserDefaults::standard();
    pv::log::writef(pv::log::Level::Info, "Parlavox is up (home %s, settings %s)", pv::Paths::home().c_str(),
                    defaults.file().c_str());

    boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (ec) return;
        pv::log::writef(pv::log::Level::Info, "signal %d: stopping", signal);
        defaults.synchronize();
        loop.stop();
    });
    loop.run();
    return 0;
}
