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

// Whether a touch could reach the view: it is shown in the key window and
// takes touches, as everything it is in does; it lies in the screen drawn
// on top; no alert or sheet on top holds it out; and nothing that takes
// touches is drawn over all of it (a progress overlay). A view scrolled out
// of sight is still reached, as a field scrolled away still takes keys.
bool reachableByInput(const UIView& view);

}  // namespace pv
