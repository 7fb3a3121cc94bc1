// The system's suspend and resume, as logind announces them on the system
// bus (org.freedesktop.login1.Manager.PrepareForSleep, true before the
// machine sleeps and false once it is awake again), reported on a run loop.
// Where there is no system bus or no logind, nothing is reported.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pv {
class RunLoop;
}

namespace pv::desktop {

class SystemSleepWatcher {
public:
    // goingToSleep: true before the suspend, false after the resume.
    using Handler = std::function<void(bool goingToSleep)>;

    SystemSleepWatcher(RunLoop& loop, Handler handler);
    ~SystemSleepWatcher();
    SystemSleepWatcher(const SystemSleepWatcher&) = delete;
    SystemSleepWatcher& operator=(const SystemSleepWatcher&) = delete;

    // Connects to the system bus, or to the bus at the address (tests);
    // false with the reason when it cannot.
    bool start(std::string* why = nullptr, const std::string& busAddress = {});

private:
    struct Bus;
    void wait();
    void process();

    RunLoop& loop_;
    Handler handler_;
    std::shared_ptr<Bus> bus_;
};

}  // namespace pv::desktop
