// A person's mouse on the phone window: presses, moves, releases and wheel
// turns sent to the window as Qt events, at points of the views on screen.
// Everything a test does with it goes the way a real click goes.
#pragma once

#include "ui/views/view.h"
#include "ui/window/phone_window.h"

namespace pv::test {

class WindowMouse {
public:
    explicit WindowMouse(PhoneWindow& window) : window_(window) {}

    // A point of a view in the window (screen points).
    static CGPoint at(const UIView& view, CGPoint inView);
    static CGPoint centreOf(const UIView& view);

    void press(CGPoint p);
    void moveTo(CGPoint p);  // with the button held
    void release(CGPoint p);
    void click(CGPoint p);
    void click(const UIView& view) { click(centreOf(view)); }
    // Pressed, moved in small steps, released.
    void drag(CGPoint from, CGPoint to);
    // Wheel notches; positive turns scroll towards the content's end.
    void wheel(CGPoint p, double notches);

private:
    PhoneWindow& window_;
};

}  // namespace pv::test
