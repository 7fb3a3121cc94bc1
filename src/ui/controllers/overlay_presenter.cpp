/*
 * host_ is a controller whose view goes into the window as a zero-size view that takes no touches,
 * and the overlay screen is presented modally from it, so no screen of the window owns the
 * presentation. One screen shows at a time; present puts the host's view into the given window
 * when it is not there, and dismiss takes it out again.
 */
#include "ui/controllers/overlay_presenter.h"

#include "core/log.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/window.h"

namespace pv {

OverlayPresenter::OverlayPresenter() : host_(std::make_shared<UIViewController>()) {}

// Going with its owner: the views leave the window, and no screen beneath is
// told anything, as the owner's screens may be going too.
OverlayPresenter::~OverlayPresenter() {
    if (auto shown = host_->modalViewController(); shown && shown->isViewLoaded()) shown->view()->removeFromSuperview();
    if (host_->isViewLoaded()) host_->view()->removeFromSuperview();
}

bool OverlayPresenter::present(UIWindow& window, std::shared_ptr<UIViewController> screen, bool animated) {
    if (!screen) return false;
    if (host_->modalViewController()) {
        log::warning("an overlay already shows " + host_->modalViewController()->className() + "; " +
                     screen->className() + " is not shown");
        return false;
    }
    UIViewPtr stand = host_->view();
    // The host's view moves only when it is in another window or none, which makes it zero-size
    // and untouchable.
    if (stand->window() != &window) {
        stand->removeFromSuperview();
        stand->setAutoresizingMask(UIViewAutoresizingNone);
        stand->setFrame(CGRect{});
        stand->setUserInteractionEnabled(false);
        window.addSubview(stand);
    }
    host_->presentModalViewController(std::move(screen), animated);
    // True only when the host really ended up presenting the screen.
    return host_->modalViewController() != nullptr;
}

void OverlayPresenter::dismiss(bool animated) {
    if (!host_->modalViewController()) return;
    host_->dismissModalViewControllerAnimated(animated);
    // The host's empty view leaves the window as well, until the next present.
    if (host_->isViewLoaded()) host_->view()->removeFromSuperview();
}

std::shared_ptr<UIViewController> OverlayPresenter::screen() const { return host_->modalViewController(); }

}  // namespace pv
