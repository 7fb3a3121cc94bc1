// A save of the address book made from the main loop that never holds the
// loop up. It tries without waiting; while another program or handle holds
// the book it tries again on the loop's timers until the save goes through
// or kWait has passed, and answers on the main loop. Until the answer the
// handle's changes stay as they are.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "core/error.h"
#include "core/run_loop.h"
#include "platform/addressbook/address_book.h"

namespace pv {

class ABPendingSave : public std::enable_shared_from_this<ABPendingSave> {
public:
    // Saved, or why not (a book kept busy throughout: ABFailureCause::Busy).
    using Answer = std::function<void(bool saved, const Error& failure)>;
    static constexpr std::chrono::seconds kWait{5};

    // Main loop only. The answer comes before this returns when the first
    // try settles it. Keep the save while it waits: dropping it, or
    // cancel(), ends the wait without an answer.
    static std::shared_ptr<ABPendingSave> start(ABAddressBookRef book, Answer answer);
    // The same, waiting until the deadline rather than kWait from now (a
    // change that had to wait for another before its save began); the
    // first try is made in any case.
    static std::shared_ptr<ABPendingSave> start(ABAddressBookRef book, Answer answer,
                                                RunLoop::Clock::time_point deadline);
    ~ABPendingSave();
    ABPendingSave(const ABPendingSave&) = delete;
    ABPendingSave& operator=(const ABPendingSave&) = delete;

    bool isWaiting() const { return static_cast<bool>(answer_); }
    void cancel();

private:
    ABPendingSave(ABAddressBookRef book, Answer answer, RunLoop::Clock::time_point deadline);
    void attempt();
    void finish(bool saved, const Error& failure);

    ABAddressBookRef book_;
    Answer answer_;
    RunLoop::Clock::time_point deadline_;
    std::shared_ptr<Timer> retry_;
    int tries_ = 0;
};

}  // namespace pv
