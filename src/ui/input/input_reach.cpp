#include "ui/input/input_reach.h"

#include "ui/controllers/front_screen.h"
#include "ui/controllers/view_controller.h"
#include "ui/services/application.h"
#include "ui/views/alert_view.h"
#include "ui/views/window.h"

namespace pv {

namespace {

// Hit testing passes over a view that takes no touches, and everything in it.
bool takesTouches(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview())
        if (!v->isUserInteractionEnabled()) return false;
    return true;
}

bool drawnAndTouchable(const UIView& v) {
    return !v.isHidden() && v.alpha() >= 0.01 && v.isUserInteractionEnabled();
}

// Whether, at some level up to the window, a later sibling that takes
// touches spans every point where a touch could reach the view: hit testing
// tries later subviews first, so it takes them all. Only the part inside
// every ancestor's bounds can be touched at all; a view scrolled out of
// sight stands for the area it would be scrolled back into.
bool coveredForTouches(const UIView& view) {
    CGRect reach = view.bounds();
    for (const UIView* node = &view; const UIView* parent = node->superview(); node = parent) {
        reach = CGRectIntersection(node->convertRectToView(reach, parent), parent->bounds());
        if (reach.isEmpty()) reach = parent->bounds();
        if (reach.isEmpty()) continue;
        const auto& siblings = parent->subviews();
        bool later = false;
        for (const UIViewPtr& sibling : siblings) {
            if (sibling.get() == node) {
                later = true;
                continue;
            }
            if (later && drawnAndTouchable(*sibling) && CGRectIntersection(sibling->frame(), reach) == reach) return true;
        }
    }
    return false;
}

}  // namespace

bool blockedByPanel(const UIView* view) {
    auto panel = UIModalPanel::frontPanel();
    if (!panel) return false;
    return !view || !view->isDescendantOfView(panel.get());
}

bool reachableByInput(const UIView& view) {
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    if (!window || view.window() != window || !view.isVisibleInTree() || !takesTouches(view)) return false;
    if (blockedByPanel(&view)) return false;
    // A panel on top takes input only inside it; else the screen on top does.
    if (!UIModalPanel::frontPanel()) {
        UIViewController* top = frontLayerController(*window);
        if (top && top->isViewLoaded() && !view.isDescendantOfView(top->view().get())) return false;
    }
    return !coveredForTouches(view);
}

}  // namespace pv
