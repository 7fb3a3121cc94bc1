// The program's desktop front end: a Qt application whose events run on
// the main run loop (through GLib), the phone window showing the
// application's windows, and the system sounds (key clicks, the ring) on
// the sound output. The window's life is the application's: minimised
// (or Home pressed) → background, shown again → foreground, closed →
// terminate and the main loop stops.
#pragma once

#include <memory>

#include "core/run_loop.h"

// No Qt here: the program's main includes this header.
class QApplication;

namespace pv {

class GlibLoopBridge;
class PhoneWindow;
namespace audio {
class SystemSoundOutput;
}

class DesktopFrontEnd {
public:
    // Whether this process can open a window: a Wayland or X11 display, or
    // a Qt platform named in QT_QPA_PLATFORM.
    static bool displayAvailable();
    // The front end, shown, unless the arguments hold "--headless" or there
    // is no display (then null, and the program runs without a window).
    static std::unique_ptr<DesktopFrontEnd> openUnlessHeadless(int& argc, char** argv, RunLoop& loop);

    // argc and argv outlive the front end (Qt keeps them). The loop is the
    // main one, run by the caller on this thread. A Qt application made
    // earlier in the process is used as it is.
    DesktopFrontEnd(int& argc, char** argv, RunLoop& loop);
    ~DesktopFrontEnd();
    DesktopFrontEnd(const DesktopFrontEnd&) = delete;
    DesktopFrontEnd& operator=(const DesktopFrontEnd&) = delete;

    void show();
    PhoneWindow& window() { return *window_; }
    const GlibLoopBridge& loopBridge() const { return *bridge_; }

private:
    RunLoop& loop_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<GlibLoopBridge> bridge_;
    std::unique_ptr<PhoneWindow> window_;
    std::unique_ptr<audio::SystemSoundOutput> sounds_;
};

}  // namespace pv
