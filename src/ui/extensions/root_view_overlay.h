// The progress overlay a screen shows while it waits for a server: over
// the view of the window's root screen, so it stays put whatever the screen
// pushes or the tab bar shows, and at most one per owner.
#pragma once

#include <memory>
#include <string>

#include "ui/extensions/progress_hud.h"
#include "ui/views/window.h"

namespace pv {

class RootViewOverlay {
public:
    RootViewOverlay() = default;
    RootViewOverlay(const RootViewOverlay&) = delete;
    RootViewOverlay& operator=(const RootViewOverlay&) = delete;
    ~RootViewOverlay() { hide(false); }

    // Over the window's root view, in front, with the label; one already
    // shown goes first. Nothing without a window or root.
    void show(UIWindow* window, const std::string& label, bool animated);
    // Over the given view instead (a screen not yet in a window).
    void showOver(UIView* host, const std::string& label, bool animated);
    // Hidden, removed and forgotten; nothing when none is shown.
    void hide(bool animated);
    bool isShown() const { return hud_ != nullptr; }
    const std::shared_ptr<PVProgressHUD>& hud() const { return hud_; }

private:
    std::shared_ptr<PVProgressHUD> hud_;
};

}  // namespace pv
