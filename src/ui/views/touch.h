// Touches and the events that carry them. The front end (or a test) makes
// them from pointer input and hands them to the window.
#pragma once

#include <vector>

#include "ui/graphics/geometry.h"

namespace pv {

class UIView;
class UIWindow;

enum class UITouchPhase { Began = 0, Moved, Stationary, Ended, Cancelled };

class UITouch {
public:
    UITouchPhase phase = UITouchPhase::Began;
    CGPoint windowLocation;
    CGPoint previousWindowLocation;
    int tapCount = 1;
    double timestamp = 0;
    UIView* view = nullptr;      // the view the touch began in
    UIWindow* window = nullptr;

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
