/*
 * Decides whether a view could take input now by checking, in order, the key window, any modal
 * panel on top, the screen drawn on top, and finally hit testing through touchCouldReach.
 */
#include "ui/input/input_reach.h"

#include "ui/controllers/front_screen.h"
#include "ui/controllers/view_controller.h"
#include "ui/services/application.h"
#include "ui/views/alert_view.h"
#include "ui/views/touch_reach.h"
#include "ui/views/window.h"

namespace pv {

bool blockedByPanel(const UIView* view) {
    auto panel = UIModalPanel::frontPanel();
    if (!panel) return false;
    // A null view counts as outside the panel.
    return !view || !view->isDescendantOfView(panel.get());
}

bool reachableByInput(const UIView& view) {
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    if (!window || view.window() != window) return false;
    if (blockedByPanel(&view)) return false;
    // A panel on top takes input only inside it; else the screen on top does.
    if (!UIModalPanel::frontPanel()) {
        // Skipped while a panel is up, because the view already lies inside it. A top screen whose
        // view is not loaded excludes nothing.
        UIViewController* top = frontLayerController(*window);
        if (top && top->isViewLoaded() && !view.isDescendantOfView(top->view().get())) return false;
    }
    return touchCouldReach(view);
}

}  // namespace pv
