/*
 * Runs a relay's loop on a thread and stops it through an eventfd: stop sets the flag, then writes
 * to the descriptor so a poll blocked on it returns and the loop sees stopping().
 */
#include "peers/sip_relay/relay_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace pv::test {

RelayThread::RelayThread() : wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
    if (wakeFd_ < 0) throw std::runtime_error("relay: cannot open its wake-up descriptor");
}

RelayThread::~RelayThread() {
    stop();
    ::close(wakeFd_);
}

void RelayThread::start(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }

void RelayThread::stop() {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    // joinable covers a stop before start and a second stop, since the destructor calls stop
    // again.
    if (thread_.joinable()) thread_.join();
}

}  // namespace pv::test
