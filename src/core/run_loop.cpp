#include "core/run_loop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <pthread.h>
#include <unistd.h>

#include <future>
#include <map>
#include <vector>
#include <sys/syscall.h>

namespace pv {

namespace {
thread_local RunLoop* tCurrentLoop = nullptr;

// Marks the loop as the calling thread's while it runs; nested runs restore the outer one.
class CurrentLoopScope {
public:
    explicit CurrentLoopScope(RunLoop* loop) : previous_(tCurrentLoop) { tCurrentLoop = loop; }
    ~CurrentLoopScope() { tCurrentLoop = previous_; }

private:
    RunLoop* previous_;
};
}  // namespace

struct RunLoop::TimerTable {
    explicit TimerTable(boost::asio::io_context& io) : wake(io), guard(io.get_executor()) {}

    std::mutex mutex;
    // Keyed by fire time, then by a sequence number so equal times fire in scheduling order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::shared_ptr<Timer>> pending;
    std::uint64_t sequence = 0;
    bool virtualClock = false;
    Clock::time_point virtualNow{};
    boost::asio::steady_timer wake;  // touched only on the loop's thread
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
    bool running = false;
    // The time the wake-up timer waits for, while it waits.
    std::optional<Clock::time_point> armedAt;
};

// ---- Timer ----

std::shared_ptr<Timer> Timer::scheduled(RunLoop& loop, Duration interval, bool repeats,
                                        std::function<void(Timer&)> action) {
    if (interval < Duration::zero()) interval = Duration::zero();
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(action)));
    loop.addTimer(timer, loop.now() + interval);
    return timer;
}

void Timer::invalidate() {
    std::lock_guard lock(mutex_);
    valid_ = false;
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

// ---- RunLoop ----

RunLoop::RunLoop() : timers_(std::make_unique<TimerTable>(io_)) {}

RunLoop::~RunLoop() {
    timers_->guard.reset();
    timers_->wake.cancel();
}

RunLoop& RunLoop::main() {
    // Never destroyed: threads that run to the process's end (the network
    // thread) may still post to it while the process exits.
    static auto* loop = new RunLoop;
    return *loop;
}

namespace {
// Whether this thread is the process's main thread: -1 until first asked.
// Asked on every request's path, so the two system calls are made once per
// thread; a forked child asks again (its one thread is its main thread).
thread_local signed char tIsMainThread = -1;
}  // namespace

bool RunLoop::isMainThread() {
    if (tIsMainThread < 0) {
        static const int forkHandler = ::pthread_atfork(nullptr, nullptr, [] { tIsMainThread = -1; });
        (void)forkHandler;
        tIsMainThread = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid() ? 1 : 0;
    }
    return tIsMainThread == 1;
}

RunLoop* RunLoop::current() { return tCurrentLoop; }

void RunLoop::post(std::function<void()> fn) { boost::asio::post(io_, std::move(fn)); }

void RunLoop::run() {
    CurrentLoopScope scope(this);
    // Restart before saying the loop runs, so a stop() from a thread that saw
    // isRunning() is never undone.
    if (io_.stopped()) io_.restart();
    {
        std::lock_guard lock(timers_->mutex);
        timers_->running = true;
    }
    rearm();
    io_.run();
    std::lock_guard lock(timers_->mutex);
    timers_->running = false;
}

void RunLoop::stop() { io_.stop(); }

bool RunLoop::isRunning() const {
    std::lock_guard lock(timers_->mutex);
    return timers_->running;
}

bool RunLoop::runUntil(const std::function<bool()>& condition, Duration timeout) {
    CurrentLoopScope scope(this);
    const auto deadline = Clock::now() + timeout;
    if (io_.stopped()) io_.restart();
    rearm();
    while (!condition()) {
        const auto now = Clock::now();
        if (now >= deadline) return condition();
        io_.run_one_for(std::min<Duration>(deadline - now, std::chrono::milliseconds(20)));
        if (io_.stopped()) io_.restart();
    }
    return true;
}

void RunLoop::runFor(Duration duration) {
    runUntil([] { return false; }, duration);
}

void RunLoop::poll() {
    CurrentLoopScope scope(this);
    if (io_.stopped()) io_.restart();
    io_.poll();
    if (!usesVirtualClock()) fireDueTimers(Clock::now());
}

RunLoop::Clock::time_point RunLoop::now() const {
    std::lock_guard lock(timers_->mutex);
    return timers_->virtualClock ? timers_->virtualNow : Clock::now();
}

void RunLoop::useVirtualClock(bool on) {
    {
        std::lock_guard lock(timers_->mutex);
        if (timers_->virtualClock == on) return;
        timers_->virtualClock = on;
        timers_->virtualNow = Clock::now();
    }
    post([this] { rearm(); });
}

bool RunLoop::usesVirtualClock() const {
    std::lock_guard lock(timers_->mutex);
    return timers_->virtualClock;
}

void RunLoop::advance(Duration duration) {
    CurrentLoopScope scope(this);
    Clock::time_point target;
    {
        std::lock_guard lock(timers_->mutex);
        target = timers_->virtualNow + duration;
    }
    if (io_.stopped()) io_.restart();
    io_.poll();
    for (;;) {
        Clock::time_point fireAt;
        {
            std::lock_guard lock(timers_->mutex);
            auto it = timers_->pending.begin();
            if (it == timers_->pending.end() || it->first.first > target) break;
            fireAt = it->first.first;
            timers_->virtualNow = std::max(timers_->virtualNow, fireAt);
        }
        fireDueTimers(fireAt);
        io_.poll();
    }
    {
        std::lock_guard lock(timers_->mutex);
        timers_->virtualNow = std::max(timers_->virtualNow, target);
    }
    io_.poll();
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer, Clock::time_point fireAt) {
    {
        std::lock_guard lock(timers_->mutex);
        timers_->pending.emplace(std::make_pair(fireAt, timers_->sequence++), std::move(timer));
    }
    post([this] { rearm(); });
}

// Arms the wake-up timer for the earliest pending timer (real clock only).
// Invalidated timers at the head are dropped first, so a timer that was
// invalidated never wakes the loop. A wake-up already armed for the same time
// or earlier stays: when it comes it arms the next one, so adding a later timer
// costs no system call.
void RunLoop::rearm() {
    Clock::time_point earliest;
    std::vector<std::shared_ptr<Timer>> dropped;  // destroyed outside the lock
    {
        std::lock_guard lock(timers_->mutex);
        auto& pending = timers_->pending;
        while (!pending.empty() && !pending.begin()->second->isValid()) {
            dropped.push_back(std::move(pending.begin()->second));
            pending.erase(pending.begin());
        }
        if (timers_->virtualClock || pending.empty()) {
            if (timers_->armedAt) timers_->wake.cancel();
            timers_->armedAt.reset();
            return;
        }
        earliest = pending.begin()->first.first;
        if (timers_->armedAt && *timers_->armedAt <= earliest) return;
        timers_->armedAt = earliest;
    }
    timers_->wake.expires_at(earliest);
    timers_->wake.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;  // cancelled by a newer arming
        {
            std::lock_guard lock(timers_->mutex);
            timers_->armedAt.reset();
        }
        fireDueTimers(Clock::now());
        rearm();
    });
}

void RunLoop::fireDueTimers(Clock::time_point until) {
    for (;;) {
        std::shared_ptr<Timer> timer;
        Clock::time_point fireAt;
        {
            std::lock_guard lock(timers_->mutex);
            auto it = timers_->pending.begin();
            if (it == timers_->pending.end() || it->first.first > until) return;
            fireAt = it->first.first;
            timer = std::move(it->second);
            timers_->pending.erase(it);
        }
        if (!timer->isValid()) continue;
        if (!timer->repeats_) timer->invalidate();
        timer->action_(*timer);
        if (timer->repeats_ && timer->isValid()) {
            // A late repeating timer skips the periods it missed rather than firing in a burst.
            auto next = fireAt + std::max<Duration>(timer->interval_, std::chrono::milliseconds(1));
            const auto current = now();
            if (next <= current && !usesVirtualClock()) next = current + timer->interval_;
            std::lock_guard lock(timers_->mutex);
            timers_->pending.emplace(std::make_pair(next, timers_->sequence++), std::move(timer));
        }
    }
}

void performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
    if (RunLoop::isMainThread()) {
        if (waitUntilDone)
            fn();
        else
            RunLoop::main().post(std::move(fn));
        return;
    }
    if (!waitUntilDone) {
        RunLoop::main().post(std::move(fn));
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    RunLoop::main().post([&] {
        fn();
        done.set_value();
    });
    future.wait();
}

}  // namespace pv
