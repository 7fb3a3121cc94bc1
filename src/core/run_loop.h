// A run loop over a Boost.Asio io_context: posted work, timers and socket
// readiness all run on the thread that runs the loop. The main loop runs on
// the process's main thread; other loops (the HTTP client's network thread)
// run on threads of their own.
//
// Timers are kept by the loop itself so that tests can switch a loop to a
// virtual clock and move time forward by hand.
#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pv {

class RunLoop;

// A scheduled timer; the loop keeps it until it is invalidated or, when it
// does not repeat, until it has fired.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Duration = std::chrono::steady_clock::duration;

    // Schedules on the loop; interval is the first delay and, when repeating,
    // the period. Safe from any thread.
    static std::shared_ptr<Timer> scheduled(RunLoop& loop, Duration interval, bool repeats,
                                            std::function<void(Timer&)> action);

    void invalidate();
    bool isValid() const;
    Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    friend class RunLoop;
    Timer(Duration interval, bool repeats, std::function<void(Timer&)> action)
        : interval_(interval), repeats_(repeats), action_(std::move(action)) {}

    const Duration interval_;
    const bool repeats_;
    std::function<void(Timer&)> action_;
    mutable std::mutex mutex_;
    bool valid_ = true;
};

class RunLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = Clock::duration;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The main thread's loop, created on first use.
    static RunLoop& main();
    // True on the process's main thread (the thread whose id is the process id).
    static bool isMainThread();
    // The loop being run on the calling thread, or nullptr.
    static RunLoop* current();

    boost::asio::io_context& context() { return io_; }

    // Queues work for the loop's thread; safe from any thread.
    void post(std::function<void()> fn);

    // Runs until stop(). The loop never runs out of work on its own.
    void run();
    void stop();
    bool isRunning() const;

    // For tests and start-up: runs the loop until the condition holds or the
    // time passes (on the real clock); answers whether the condition held.
    bool runUntil(const std::function<bool()>& condition, Duration timeout);
    void runFor(Duration duration);
    // Runs whatever is ready now without waiting.
    void poll();

    // The loop's time: the steady clock, or the virtual clock when enabled.
    Clock::time_point now() const;
    // Tests: timers then fire only when advance() moves the virtual clock past
    // their time; posted work still runs with poll() and advance().
    void useVirtualClock(bool on);
    bool usesVirtualClock() const;
    // Moves the virtual clock forward, firing due timers in time order and
    // running posted work between them.
    void advance(Duration duration);

private:
    friend class Timer;
    struct TimerTable;

    void addTimer(std::shared_ptr<Timer> timer, Clock::time_point fireAt);
    void rearm();
    void fireDueTimers(Clock::time_point until);

    boost::asio::io_context io_;
    std::unique_ptr<TimerTable> timers_;
};

// Runs the function on the main loop. On the main thread it runs at once
// when waitUntilDone is true and is queued otherwise; elsewhere it is queued,
// and the caller blocks until it has run when waitUntilDone is true.
void performOnMainThread(std::function<void()> fn, bool waitUntilDone);

}  // namespace pv
