// Whether a touch could land on a view now, decided by the hit testing that
// touches use. Keys ask it of the view they would go to, and a panel asks it
// of itself to know whether a screen drawn later covers it.
#pragma once

namespace pv {

class UIView;

// True when some point of the view's visible area, hit tested from its root
// view (the window), answers the view or one of its subviews. The visible
// area is the view's bounds inside every ancestor's bounds, as hit testing
// looks nowhere else; a view hidden, all but transparent or taking no
// touches (or inside one that is), and a view of zero size, are never
// reached. What hit testing tries first at each level, the later siblings
// that take touches, takes the points under their frames; views that take
// no touches lie on top without taking any. A view scrolled wholly out of
// sight stands for the scroll view it would be scrolled back into, as a
// field scrolled away still takes keys; a view partly out of sight is
// reached only through its part in sight; one outside the bounds of any
// other view can never be touched.
bool touchCouldReach(const UIView& view);

}  // namespace pv
