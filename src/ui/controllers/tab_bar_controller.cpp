/*
 * Keeps a row of tab buttons and the one selected child screen in step. The controller owns its
 * children and makes the bar on first use. refreshTabBar hands the bar raw pointers to each
 * child's tab item plus the selected index, and the bar rebuilds one button per item on every
 * layout, each button reporting its own index through onTap. A tap goes through userSelectIndex,
 * which asks and tells the delegate, while setSelectedIndex swaps the child view and forwards
 * appearance calls only while the container is in a window. layoutSelected sizes the selected view
 * to the space above the bar, or to the full height while the bar is hidden.
 */
#include "ui/controllers/tab_bar_controller.h"

#include "ui/controllers/navigation_controller.h"
#include "ui/views/button.h"
#include "ui/views/window.h"

namespace pv {

namespace {
// The selected screen's view gives up this much height while the bar shows.
constexpr double kTabBarHeight = 49;
}

UITabBar::UITabBar(const CGRect& frame) : UIView(frame) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    setBackgroundColor(UIColor::blackColor());
}

void UITabBar::setItems(std::vector<UITabBarItem*> items, std::size_t selected) {
    items_ = std::move(items);
    selected_ = selected;
    setNeedsLayout();
}

void UITabBar::layoutSubviews() {
    // Buttons are rebuilt from scratch on each layout; the subview list is copied first because
    // removeFromSuperview changes it during the loop.
    auto copy = subviews();
    for (auto& s : copy) s->removeFromSuperview();
    // With no items nothing is drawn, which also keeps the division below from dividing by zero.
    if (items_.empty()) return;
    // Equal widths: a 320-wide bar with 4 items gives 80 points each, so button i sits at x = 80 *
    // i.
    double w = bounds().width() / items_.size();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        UITabBarItem* item = items_[i];
        auto b = std::make_shared<UIButton>(CGRect(i * w, 0, w, bounds().height()));
        b->setTitle(item->title, UIControlStateNormal);
        if (item->image) b->setImage(item->image, UIControlStateNormal);
        b->setSelected(i == selected_);
        b->setEnabled(item->enabled);
        b->setTag(static_cast<int>(i));
        b->setStringTag("tab");
        if (item->badgeValue) b->setAccessibilityLabel("badge:" + *item->badgeValue);
        // onTap is checked when the tap ends, so a bar with no listener ignores taps.
        b->addTarget(UIControlEventTouchUpInside, [this, i](UIControl&, UIEvent*) {
            if (onTap) onTap(i);
        });
        addSubview(b);
    }
}

void UITabBar::describe(Dictionary& d) const {
    UIView::describe(d);
    Array items;
    for (auto* i : items_) items.push_back(i->toValue());
    d.set("items", items);
    d.set("selectedIndex", selected_);
}

UITabBarController::UITabBarController() = default;

UITabBar& UITabBarController::tabBar() {
    // Placed at the bottom of the application frame; loadView later moves it to the container's
    // bottom edge. Taps route through userSelectIndex, so they consult the delegate.
    if (!bar_) {
        bar_ = std::make_shared<UITabBar>(CGRect(0, UIScreen::mainScreen().applicationFrame().height() - kTabBarHeight,
                                                 kScreenWidth, kTabBarHeight));
        bar_->onTap = [this](std::size_t i) { userSelectIndex(i); };
    }
    return *bar_;
}

void UITabBarController::refreshTabBar() {
    std::vector<UITabBarItem*> items;
    // The bar holds raw pointers into the children's items, so this runs again whenever
    // controllers_ changes to replace them.
    for (auto& c : controllers_) items.push_back(&c->tabBarItem());
    tabBar().setItems(items, selected_);
}

void UITabBarController::setViewControllers(std::vector<UIViewControllerPtr> controllers, bool) {
    // The old selected screen leaves before the list is replaced; disappear calls are sent only
    // when the container is in a window. The animated flag is ignored, and the new selection is
    // reset to the first child.
    UIViewController* old = selectedViewController();
    bool visible = isViewLoaded() && view()->window();
    if (old && visible) old->viewWillDisappear(false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    if (old && visible) old->viewDidDisappear(false);
    // Clearing the old children's parent stops their navigationController and tabBarController
    // lookups from reaching this controller.
    for (auto& c : controllers_) c->setParentViewController(nullptr);
    controllers_ = std::move(controllers);
    for (auto& c : controllers_) c->setParentViewController(this);
    followItems();
    selected_ = 0;
    refreshTabBar();
    layoutSelected();
}

void UITabBarController::followItems() {
    // A weak reference: an item that outlives the controller does nothing on change. If this
    // controller is not owned by a shared_ptr, lock fails and item changes never redraw the bar.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (auto& c : controllers_)
        c->tabBarItem().onChange = [weak] {
            if (auto self = weak.lock()) static_cast<UITabBarController&>(*self).refreshTabBar();
        };
}

UIViewController* UITabBarController::selectedViewController() const {
    // An index past the end, including any index into an empty list, gives null.
    return selected_ < controllers_.size() ? controllers_[selected_].get() : nullptr;
}

void UITabBarController::setSelectedViewController(UIViewController* controller) {
    // Selects by identity; a pointer that is not one of the children changes nothing.
    for (std::size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i].get() == controller) setSelectedIndex(i);
}

void UITabBarController::setSelectedIndex(std::size_t index) {
    // Out of range or already selected: only the bar is redrawn, with no appearance calls.
    if (index >= controllers_.size() || index == selected_) {
        refreshTabBar();
        return;
    }
    UIViewController* old = selectedViewController();
    // Visibility is read before the selection changes, so both screens see the same answer.
    bool visible = isViewLoaded() && view()->window();
    selected_ = index;
    UIViewController* now = selectedViewController();
    // Will-calls go out before the old view is removed, did-calls after the new view is in place.
    if (visible) old->viewWillDisappear(false), now->viewWillAppear(false);
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    refreshTabBar();
    layoutSelected();
    if (visible) old->viewDidDisappear(false), now->viewDidAppear(false);
}

void UITabBarController::userSelectIndex(std::size_t index) {
    if (index >= controllers_.size()) return;
    UIViewController& target = *controllers_[index];
    // A refusal stops both the pop and the selection, and the delegate is not told.
    if (delegate_ && !delegate_->shouldSelectViewController(*this, target)) return;
    // The delegate is told below in both branches, including the pop to root.
    if (index == selected_) {
        // Tapping the selected tab returns its navigation stack to the root.
        if (auto* nav = dynamic_cast<UINavigationController*>(&target)) nav->popToRootViewControllerAnimated(true);
    } else {
        setSelectedIndex(index);
    }
    if (delegate_) delegate_->didSelectViewController(*this, target);
}

void UITabBarController::updateTabBarVisibility() {
    if (!bar_) return;
    bool hide = false;
    // The bar hides only when the selected child is a navigation controller whose top screen asks
    // for it; any other child shows it.
    if (auto* nav = dynamic_cast<UINavigationController*>(selectedViewController())) hide = nav->topHidesBottomBar();
    bool changed = bar_->isHidden() != hide;
    bar_->setHidden(hide);
    // Relayout only on a change, when the selected view must gain or give back the bar's 49
    // points.
    if (changed) layoutSelected();
}

void UITabBarController::layoutSelected() {
    // Nothing can be placed before the view exists; loadView calls this again once it does.
    if (!isViewLoaded()) return;
    UIViewPtr container = view();
    UIViewController* c = selectedViewController();
    if (!c) return;
    UIViewPtr v = c->view();
    // Example: in a 460-tall container with the bar showing, the view gets 460 - 49 = 411.
    double h = container->bounds().height() - (bar_ && !bar_->isHidden() ? kTabBarHeight : 0);
    v->setFrame(CGRect(0, 0, container->bounds().width(), h));
    // Inserted below the bar so the bar stays drawn on top, and only when not already a child.
    if (v->superview() != container.get()) container->insertSubviewBelowSubview(v, bar_.get());
    // Resyncs the bar with a navigation child's top screen and resizes again if the bar flips: a
    // screen that hides the bottom bar gets the full 460.
    if (auto* nav = dynamic_cast<UINavigationController*>(c)) {
        bool hide = nav->topHidesBottomBar();
        if (bar_ && bar_->isHidden() != hide) {
            bar_->setHidden(hide);
            v->setFrame(CGRect(0, 0, container->bounds().width(), container->bounds().height() - (hide ? 0 : kTabBarHeight)));
        }
    }
}

void UITabBarController::loadView() {
    // The container fills the application frame; the bar is made or reused and pinned to the
    // container's bottom edge before items and the selected view are laid out.
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    UITabBar& bar = tabBar();
    bar.setFrame(CGRect(0, v->bounds().height() - kTabBarHeight, v->bounds().width(), kTabBarHeight));
    v->addSubview(bar_);
    refreshTabBar();
    layoutSelected();
}

void UITabBarController::viewWillAppear(bool a) {
    // Appearance calls go only to the selected child; unselected children get none.
    if (auto* c = selectedViewController()) c->viewWillAppear(a);
}
void UITabBarController::viewDidAppear(bool a) {
    if (auto* c = selectedViewController()) c->viewDidAppear(a);
}
void UITabBarController::viewWillDisappear(bool a) {
    if (auto* c = selectedViewController()) c->viewWillDisappear(a);
}
void UITabBarController::viewDidDisappear(bool a) {
    if (auto* c = selectedViewController()) c->viewDidDisappear(a);
}

Value UITabBarController::dump() {
    // The bar is redrawn first so the dump matches the current items; tabBarHidden is false when
    // the bar was never made.
    refreshTabBar();
    Dictionary d{{"class", className()}, {"selectedIndex", selected_}};
    Array items;
    for (auto& c : controllers_) items.push_back(c->tabBarItem().toValue());
    d.set("items", items);
    d.set("tabBarHidden", bar_ ? bar_->isHidden() : false);
    if (modalViewController()) d.set("modal", modalViewController()->dump());
    if (auto* c = selectedViewController()) d.set("selected", c->dump());
    return d;
}

}  // namespace pv
