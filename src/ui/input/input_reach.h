// What input can reach now, said of one view, so that keys go where touches
// go: touches find their view by hit testing, keys have a view already (the
// field being edited, the screen on top, a bar's button) and ask whether a
// touch could get there.
#pragma once

namespace pv {

class UIView;

// While an alert or sheet is on top, input outside it reaches nothing; one
// that a screen presented later covers (an incoming call) leaves that
// screen its input.
bool blockedByPanel(const UIView* view);

// Whether a touch could reach the view, so that a key may go to it: it is
// in the key window; no alert or sheet on top holds it out; it lies in the
// screen drawn on top; and hit testing from the window answers it (or one
// of its subviews) at some point of its visible area (touchCouldReach: a
// field scrolled out of sight is reached through its list; one under
// overlays that take touches, however many share the covering, is not).
bool reachableByInput(const UIView& view);

}  // namespace pv
