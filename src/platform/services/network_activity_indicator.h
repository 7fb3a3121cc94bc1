// The network activity indicator in the status bar. The HTTP client says
// when the network is in use; whatever draws the status bar (the desktop
// window, through the application object) shows it. Without one it is
// remembered and nothing is shown.
#pragma once

#include <functional>

namespace pv {

class NetworkActivityIndicator {
public:
    // Main thread.
    static void setVisible(bool visible);
    static bool isVisible();
    // The status bar's side: told every change (main thread).
    static void setDisplay(std::function<void(bool)> display);
};

}  // namespace pv
