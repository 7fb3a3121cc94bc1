/*
 * Finds the topmost screen of a window by walking its subviews from the last one added, which is
 * drawn on top. It then goes down through container controllers to the screen the user actually
 * sees.
 */
#include "ui/controllers/front_screen.h"

#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/views/window.h"

namespace pv {

UIViewController* frontLayerController(UIWindow& window, const UIView* passOver) {
    const auto& layers = window.subviews();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const UIView& layer = **it;
        if (&layer == passOver) continue;
        // Views with no controller, hidden or nearly transparent views, views that ignore touches
        // and views of zero size are not taken as screens.
        if (!layer.viewController() || layer.isHidden() || layer.alpha() < 0.01 || !layer.isUserInteractionEnabled())
            continue;
        if (layer.frame().width() <= 0 || layer.frame().height() <= 0) continue;
        return layer.viewController();
    }
    return nullptr;
}

UIViewController* frontScreen(UIWindow& window) {
    UIViewController* c = frontLayerController(window);
    // Loops so that nested containers resolve fully: a tab controller whose selected tab is a
    // navigation controller ends at that stack's top. An empty stack or a missing selection stops
    // at the container itself.
    while (c) {
        if (auto* nav = dynamic_cast<UINavigationController*>(c); nav && nav->topViewController()) c = nav->topViewController();
        else if (auto* tabs = dynamic_cast<UITabBarController*>(c); tabs && tabs->selectedViewController()) c = tabs->selectedViewController();
        else break;
    }
    return c;
}

}  // namespace pv
