// Touches and the events that carry them. The front end (or a test) makes
// them from pointer input and hands them to the window.
#pragma once

#include <vector>

#include "ui/graphics/geometry.h"

namespace pv {

class UIView;
class UIWindow;

enum class UITouchPhase { Began = 0, Moved, Stationary, Ended, Cancelled };

// How far a touch may travel from where it began and still be a tap; a
// touch that went further is a drag (over a scroll view, a scroll).
inline constexpr double kUITouchTapSlop = 8;

class UITouch {
public:
    UITouchPhase phase = UITouchPhase::Began;
    CGPoint windowLocation;
    CGPoint previousWindowLocation;
    int tapCount = 1;
    double timestamp = 0;
    UIView* view = nullptr;      // the view the touch began in
    UIWindow* window = nullptr;
    // Kept by the window as it delivers the touch.
    CGPoint startWindowLocation;
    bool movedBeyondTapSlop = false;

    // Whether the touch, so far, can still end as a tap.
    bool isTap() const { return !movedBeyondTapSlop; }

    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
};

class UIEvent {
public:
    std::vector<UITouch*> touches;
    double timestamp = 0;

    const std::vector<UITouch*>& allTouches() const { return touches; }
    std::vector<UITouch*> touchesForView(const UIView* view) const;
};

}  // namespace pv
