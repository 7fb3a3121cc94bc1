// The screen drawn on top of a window, whoever presented it: the one that
// takes the keys, as it takes the touches, and the one a new presentation
// covers.
#pragma once

namespace pv {

class UIView;
class UIViewController;
class UIWindow;

// The controller whose view is the window's top layer: the last screen view
// among the window's own subviews that is shown and takes touches. Panels
// (alerts, sheets) and overlays are no screens and are passed over, as is a
// presenter's empty stand-in view, and the view passed over (one about to
// go). Null when the window shows no screen.
UIViewController* frontLayerController(UIWindow& window, const UIView* passOver = nullptr);

// That screen, down through what it holds: the top of a navigation stack,
// the selected tab.
UIViewController* frontScreen(UIWindow& window);

}  // namespace pv
