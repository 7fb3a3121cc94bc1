/*
 * Keeps the stack of screens in stack_ with a parallel hides_ vector telling, per level, whether
 * the tab bar hides; every change keeps both the same length. Each change of the stack goes
 * through show, which sends appearance calls only while the controller's view is in a window,
 * rebuilds the bar's items from the stack through syncBar, and through layoutTop leaves only the
 * top screen's view in the container, just below the bar. The bar is made on first use by
 * navigationBar, and its back button pops.
 */
#include "ui/controllers/navigation_controller.h"

#include <algorithm>

#include "ui/controllers/tab_bar_controller.h"
#include "ui/views/window.h"

namespace pv {

// A null root leaves the stack empty; a root's level never hides the tab bar.
UINavigationController::UINavigationController(UIViewControllerPtr root) {
    if (root) {
        root->setParentViewController(this);
        stack_.push_back(std::move(root));
        hides_.push_back(false);
    }
}

UINavigationBar& UINavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<UINavigationBar>(CGRect(0, 0, kScreenWidth, 44));
        // The back handler keeps a raw this, so the bar must not outlive the controller and still
        // be tapped.
        bar_->onBack = [this] { popViewControllerAnimated(true); };
    }
    return *bar_;
}

void UINavigationController::loadView() {
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    UINavigationBar& bar = navigationBar();
    bar.setFrame(CGRect(0, 0, v->bounds().width(), 44));
    v->addSubview(bar_);
    // Syncing and laying out here makes a stack built before the view loaded show at once.
    syncBar();
    layoutTop();
}

bool UINavigationController::onScreen() const { return isViewLoaded() && const_cast<UINavigationController*>(this)->view()->window(); }

UIViewController* UINavigationController::visibleViewController() const {
    UIViewController* top = topViewController();
    while (top && top->modalViewController()) top = top->modalViewController().get();
    return top;
}

void UINavigationController::syncBar() {
    std::vector<UINavigationItem*> items;
    // The bar's items are the screens' items in stack order, so the bar's back item is the screen
    // under the top.
    for (auto& c : stack_) items.push_back(&c->navigationItem());
    navigationBar().setItems(items);
    bar_->setHidden(barHidden_);
}

void UINavigationController::layoutTop() {
    if (!isViewLoaded()) return;
    UIViewPtr container = view();
    // Only the top screen's view is in the container.
    for (auto& c : stack_) {
        if (c.get() != topViewController() && c->isViewLoaded() && c->view()->superview() == container.get())
            c->view()->removeFromSuperview();
    }
    if (UIViewController* top = topViewController()) {
        UIViewPtr tv = top->view();
        // The top screen fills the container below the bar, or from 0 when the bar is hidden; it
        // is inserted below the bar so the bar stays on top.
        double y = barHidden_ ? 0 : bar_->frame().height();
        tv->setFrame(CGRect(0, y, container->bounds().width(), container->bounds().height() - y));
        if (tv->superview() != container.get()) container->insertSubviewBelowSubview(tv, bar_.get());
    }
    // Each layout lets an enclosing tab bar controller read topHidesBottomBar again.
    if (auto* tabs = tabBarController()) tabs->updateTabBarVisibility();
}

// Order: will-disappear and will-appear (with the delegate's will-show) before the bar and views
// change, did-disappear and did-appear after; nothing is sent while off screen.
void UINavigationController::show(UIViewController* incoming, UIViewController* outgoing, bool animated) {
    bool visible = onScreen();
    if (visible && outgoing) outgoing->viewWillDisappear(animated);
    if (visible && incoming) {
        if (delegate_) delegate_->willShowViewController(*this, *incoming, animated);
        incoming->viewWillAppear(animated);
    }
    syncBar();
    layoutTop();
    // The outgoing screen has already left stack_, so layoutTop does not remove its view; this
    // does, unless it is still the top.
    if (outgoing && outgoing != topViewController() && outgoing->isViewLoaded()) outgoing->view()->removeFromSuperview();
    if (visible && outgoing) outgoing->viewDidDisappear(animated);
    if (visible && incoming) {
        incoming->viewDidAppear(animated);
        if (delegate_) delegate_->didShowViewController(*this, *incoming, animated);
    }
}

void UINavigationController::pushViewController(UIViewControllerPtr controller, bool animated) {
    if (!controller) return;
    UIViewController* outgoing = topViewController();
    bool hide = controller->hidesBottomBarWhenPushed();
    // Hiding is sticky: stack [A no, B yes] and pushing C no gives true, since any screen below
    // hides.
    for (auto& c : stack_) hide = hide || c->hidesBottomBarWhenPushed();
    controller->setParentViewController(this);
    stack_.push_back(controller);
    hides_.push_back(hide);
    show(controller.get(), outgoing, animated);
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped; with fewer than two screens null is returned and nothing changes.
    if (stack_.size() < 2) return nullptr;
    UIViewControllerPtr gone = stack_.back();
    stack_.pop_back();
    hides_.pop_back();
    show(topViewController(), gone.get(), animated);
    // The parent is cleared only after show, so the disappearing screen still has it during its
    // appearance calls.
    gone->setParentViewController(nullptr);
    return gone;
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewController(UIViewController* target, bool animated) {
    std::vector<UIViewControllerPtr> gone;
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == target; });
    // A target not in the stack, or already on top, pops nothing. Stack [A,B,C,D] to B: keep is 2,
    // gone is [C,D], show(B, D), then C's view is taken away too.
    if (it == stack_.end() || it + 1 == stack_.end()) return gone;
    UIViewControllerPtr outgoing = stack_.back();
    gone.assign(it + 1, stack_.end());
    std::size_t keep = static_cast<std::size_t>(it - stack_.begin()) + 1;
    stack_.resize(keep);
    hides_.resize(keep);
    show(topViewController(), outgoing.get(), animated);
    for (auto& c : gone) {
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->setParentViewController(nullptr);
    }
    return gone;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

UITabBarItem& UINavigationController::tabBarItem() {
    return stack_.empty() ? UIViewController::tabBarItem() : stack_.front()->tabBarItem();
}

const UITabBarItem& UINavigationController::tabBarItem() const {
    return stack_.empty() ? UIViewController::tabBarItem() : stack_.front()->tabBarItem();
}

void UINavigationController::setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated) {
    UIViewControllerPtr outgoing = stack_.empty() ? nullptr : stack_.back();
    for (auto& c : stack_) {
        // Old screens lose their views and parent, except the old top, whose view show removes.
        if (c->isViewLoaded() && c != outgoing) c->view()->removeFromSuperview();
        c->setParentViewController(nullptr);
    }
    stack_ = std::move(controllers);
    // Every controller given must be non-null. Each level's flag is its own
    // hidesBottomBarWhenPushed or the level below's; the root's stays false.
    hides_.assign(stack_.size(), false);
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        stack_[i]->setParentViewController(this);
        if (i > 0) hides_[i] = stack_[i]->hidesBottomBarWhenPushed() || hides_[i - 1];
    }
    // When the old top stays on top, no outgoing screen is passed, so it gets no disappear calls.
    show(topViewController(), outgoing.get() == topViewController() ? nullptr : outgoing.get(), animated);
}

// The animated flag is not used; layoutTop moves the top view to fill the space the bar leaves.
void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    layoutTop();
}

// Appearance calls pass only to the top screen, not to the rest of the stack.
void UINavigationController::viewWillAppear(bool a) {
    if (auto* top = topViewController()) top->viewWillAppear(a);
}
void UINavigationController::viewDidAppear(bool a) {
    if (auto* top = topViewController()) top->viewDidAppear(a);
}
void UINavigationController::viewWillDisappear(bool a) {
    if (auto* top = topViewController()) top->viewWillDisappear(a);
}
void UINavigationController::viewDidDisappear(bool a) {
    if (auto* top = topViewController()) top->viewDidDisappear(a);
}

Value UINavigationController::dump() {
    Dictionary d{{"class", className()}};
    Array stack;
    for (auto& c : stack_) stack.push_back(c->className());
    d.set("stack", stack);
    // The bar is dumped only when it exists and is not hidden.
    if (bar_ && !barHidden_) d.set("navigationBar", bar_->dump());
    if (modalViewController()) d.set("modal", modalViewController()->dump());
    if (auto* top = topViewController()) d.set("top", top->dump());
    return d;
}

}  // namespace pv
