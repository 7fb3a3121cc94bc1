// The system's sleep as the application sees it: going to sleep sends an
// active application to the background (the phone's teardown then runs
// before the network goes away), and waking brings it back to the
// foreground, but only when the sleep was what sent it there; an
// application whose window is minimised stays in the background.
#pragma once

namespace pv {

class UIApplication;

class SleepLifecycle {
public:
    explicit SleepLifecycle(UIApplication& application) : application_(application) {}

    void systemWillSleep();
    void systemDidWake();

private:
    UIApplication& application_;
    bool sentToBackground_ = false;
};

}  // namespace pv
