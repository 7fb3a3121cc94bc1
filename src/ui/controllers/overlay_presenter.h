// Shows a screen over whatever the window shows, as an alert is shown: it
// is no other screen's presentation, so a screen beneath that dismisses
// itself, or what it presented, leaves it in place, and what was open is
// there again, unchanged, when it goes. The screen it covers is told it
// disappears, and that it appears again when the overlay goes from on top.
#pragma once

#include <memory>

namespace pv {

class UIViewController;
class UIWindow;

class OverlayPresenter {
public:
    OverlayPresenter();
    ~OverlayPresenter();
    OverlayPresenter(const OverlayPresenter&) = delete;
    OverlayPresenter& operator=(const OverlayPresenter&) = delete;

    // On top of the window; false, and logged, while it shows another one.
    bool present(UIWindow& window, std::shared_ptr<UIViewController> screen, bool animated);
    // Takes the screen away; nothing when none is shown.
    void dismiss(bool animated);
    // The screen shown, or null.
    std::shared_ptr<UIViewController> screen() const;

private:
    // Presents in the window without being drawn: an empty view that takes no touches.
    std::shared_ptr<UIViewController> host_;
};

}  // namespace pv
