/*
 * Follows logind's PrepareForSleep signal over sd-bus and runs the handler with its boolean. start
 * opens the bus, installs the signal match with the handler as user data, and puts the bus
 * descriptor under the run loop's io_context. process drains every queued bus message, and wait
 * arms one asio wait in the direction sd-bus asks for; that wait's completion calls process again.
 * A bus error drops the connection and ends the cycle.
 */
#include "platform/services/desktop/system_sleep_watcher.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstring>

#include "core/log.h"
#include "core/run_loop.h"

namespace pv::desktop {

struct SystemSleepWatcher::Bus {
    explicit Bus(boost::asio::io_context& io) : descriptor(io) {}
    ~Bus() {
        // The descriptor belongs to the bus connection.
        if (descriptor.is_open()) descriptor.release();
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    boost::asio::posix::stream_descriptor descriptor;
};

namespace {

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int sleeping = 0;
    // A message whose boolean cannot be read is ignored; returning 0 lets sd-bus go on
    // dispatching.
    if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
    (*static_cast<SystemSleepWatcher::Handler*>(userdata))(sleeping != 0);
    return 0;
}

}  // namespace

SystemSleepWatcher::SystemSleepWatcher(RunLoop& loop, Handler handler) : loop_(loop), handler_(std::move(handler)) {}

SystemSleepWatcher::~SystemSleepWatcher() = default;

bool SystemSleepWatcher::start(std::string* why, const std::string& busAddress) {
    auto fail = [&](const char* what, int error) {
        // sd-bus returns negative error numbers, hence the negation. The half-built bus is dropped
        // so that process does nothing.
        if (why) *why = std::string(what) + ": " + std::strerror(-error);
        bus_.reset();
        return false;
    };
    bus_ = std::make_shared<Bus>(loop_.context());
    int r;
    if (busAddress.empty()) {
        r = sd_bus_open_system(&bus_->bus);
    } else {
        r = sd_bus_new(&bus_->bus);
        if (r >= 0) r = sd_bus_set_address(bus_->bus, busAddress.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus_->bus, 1);
        if (r >= 0) r = sd_bus_start(bus_->bus);
    }
    if (r < 0) return fail("no system bus", r);
    r = sd_bus_match_signal(bus_->bus, &bus_->slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep, &handler_);
    if (r < 0) return fail("cannot follow logind", r);
    const int fd = sd_bus_get_fd(bus_->bus);
    if (fd < 0) return fail("no bus descriptor", fd);
    bus_->descriptor.assign(fd);
    process();
    return true;
}

void SystemSleepWatcher::process() {
    if (!bus_) return;
    int r;
    // sd_bus_process returns a positive value while it handled something, so the loop stops once
    // nothing is queued or on an error.
    while ((r = sd_bus_process(bus_->bus, nullptr)) > 0) {
    }
    if (r < 0) {
        log::writef(log::Level::Warning, "system bus: %s; suspend and resume are no longer followed", std::strerror(-r));
        bus_.reset();
        return;
    }
    wait();
}

void SystemSleepWatcher::wait() {
    std::weak_ptr<Bus> weak = bus_;
    const bool writable = (sd_bus_get_events(bus_->bus) & POLLOUT) != 0;
    auto again = [this, weak](const boost::system::error_code& ec) {
        // The weak pointer keeps a completion for a dropped or replaced bus, or an aborted wait,
        // from touching this watcher.
        if (ec || !weak.lock()) return;
        process();
    };
    bus_->descriptor.async_wait(writable ? boost::asio::posix::stream_descriptor::wait_write
                                         : boost::asio::posix::stream_descriptor::wait_read,
                                again);
}

}  // namespace pv::desktop
