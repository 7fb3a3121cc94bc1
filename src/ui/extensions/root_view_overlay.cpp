/*
 * Shows at most one progress overlay at a time over a host view; a show with a host first hides
 * the current overlay, and hide detaches it and drops the reference.
 */
#include "ui/extensions/root_view_overlay.h"

#include "ui/controllers/view_controller.h"

namespace pv {

void RootViewOverlay::show(UIWindow* window, const std::string& label, bool animated) {
    UIViewController* root = window ? window->rootViewController().get() : nullptr;
    if (root) showOver(root->view().get(), label, animated);
}

void RootViewOverlay::showOver(UIView* host, const std::string& label, bool animated) {
    if (!host) return;
    // Without this, a second show would leave the first overlay on screen with nothing holding it.
    hide(false);
    hud_ = PVProgressHUD::initWithView(host);
    host->addSubview(hud_);
    host->bringSubviewToFront(hud_.get());
    hud_->setLabelText(label);
    hud_->show(animated);
}

void RootViewOverlay::hide(bool animated) {
    if (!hud_) return;
    hud_->hide(animated);
    hud_->removeFromSuperview();
    hud_.reset();
}

}  // namespace pv
