/*
 * Implements the screen base: the view is made on first use by loadView, from a builder registered
 * for the nib name or else a plain full-frame view, followed by viewDidLoad, and it is released on
 * a memory warning while off screen. Containment links (parent_) and presentation links
 * (presenter_, presented_) are walked to find enclosing navigation or tab controllers and the host
 * window. Presenting and dismissing order the appearance calls around adding or removing the
 * presented view, choosing which screen is covered or uncovered from what is front-most in the
 * window.
 */
#include "ui/controllers/view_controller.h"

#include "core/log.h"
#include "platform/services/system_strings.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/views/window.h"

namespace pv {

namespace {
std::map<std::string, UIViewController::NibBuilder>& nibs() {
    // Never freed, so the registry exists for any call whatever the order of static initialization
    // or destruction.
    static auto* m = new std::map<std::string, UIViewController::NibBuilder>;
    return *m;
}
}  // namespace

// Registering a name again replaces its builder.
void UIViewController::registerNib(const std::string& name, NibBuilder builder) { nibs()[name] = std::move(builder); }
bool UIViewController::hasNib(const std::string& name) { return nibs().count(name) > 0; }

UIViewController::UIViewController(std::string nibName) : nibName_(std::move(nibName)) {
    // Every controller answers the app-wide memory warning through this observer.
    memoryWarning_ = NotificationCenter::defaultCenter().addObserver(
        UIApplicationDidReceiveMemoryWarningNotification, nullptr, [this](const Notification&) { didReceiveMemoryWarning(); });
}

UIViewController::~UIViewController() {
    // The view is detached only if it still points back here.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

UIViewPtr UIViewController::view() {
    if (!view_) {
        loadView();
        // A loadView that sets no view still yields a plain one, so callers always get a view;
        // viewDidLoad runs after every load, including a reload after a memory-warning release.
        if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame()));
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewPtr view) {
    // The old view stops naming this controller unless another controller has taken it.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void UIViewController::loadView() {
    auto it = nibName_.empty() ? nibs().end() : nibs().find(nibName_);
    if (it != nibs().end()) {
        // The builder is copied before the call, so a builder that registers the same name does
        // not replace the function while it runs.
        NibBuilder builder = it->second;
        builder(*this);
        return;
    }
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
}

void UIViewController::didReceiveMemoryWarning() {
    // Only a view outside any window is released; the outlets point into that tree and go with it,
    // and the next view() call rebuilds both.
    if (view_ && !view_->window()) {
        setView(nullptr);
        outlets_.clear();
        viewDidUnload();
    }
}

void UIViewController::setOutlet(const std::string& name, UIViewPtr view) {
    // Outlet names become string tags unless the view already has one.
    if (view && view->stringTag().empty()) view->setStringTag(name);
    outlets_[name] = std::move(view);
}

UIViewPtr UIViewController::outletView(const std::string& name) const {
    auto it = outlets_.find(name);
    return it == outlets_.end() ? nullptr : it->second;
}

void UIViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // The title goes to both the navigation and tab items.
    navigationItem_.setTitle(title_);
    tabBarItem_.setTitle(title_);
}

void UIViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    if (editItem_) {
        // The button's title and style follow the editing state.
        editItem_->setTitle(localizedSystemString(editing ? "Done" : "Edit"));
        editItem_->setStyle(editing ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
    }
}

UIBarButtonItemPtr UIViewController::editButtonItem() {
    if (!editItem_) {
        editItem_ = UIBarButtonItem::withTitle(localizedSystemString("Edit"), UIBarButtonItemStyle::Bordered,
                                               [this](UIBarButtonItem&) { setEditing(!editing_, true); });
    }
    return editItem_;
}

UINavigationController* UIViewController::navigationController() const {
    // The nearest navigation ancestor wins; a navigation controller with none returns itself,
    // while tabBarController never returns this.
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<UINavigationController*>(p)) return n;
    if (auto* self = dynamic_cast<const UINavigationController*>(this)) return const_cast<UINavigationController*>(self);
    return nullptr;
}

UITabBarController* UIViewController::tabBarController() const {
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* t = dynamic_cast<UITabBarController*>(p)) return t;
    return nullptr;
}

UIWindow* UIViewController::hostWindow() const {
    // Order: the window the view is in, else the nearest windowRoot_ up the chain (moving to the
    // presenter where there is no parent), else the key window.
    if (view_ && view_->window()) return view_->window();
    for (const UIViewController* c = this; c; c = c->parent_ ? c->parent_ : c->presenter_)
        if (c->windowRoot_) return c->windowRoot_;
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    return key;
}

void UIViewController::presentModalViewController(UIViewControllerPtr controller, bool animated) {
    if (!controller) return;
    // Only one presentation at a time; a second request is logged and dropped.
    if (presented_) {
        // As the platform does, one presentation at a time; said, never silent.
        log::warning(className() + " already presents " + presented_->className() + "; " + controller->className() +
                     " is not shown");
        return;
    }
    UIWindow* window = hostWindow();
    // What was drawn on top is what the new screen covers, whoever presented it.
    UIViewController* covered = window ? frontLayerController(*window) : nullptr;
    if (!covered) covered = this;
    presented_ = controller;
    controller->presenter_ = this;
    UIViewPtr v = controller->view();
    v->setFrame(UIScreen::mainScreen().applicationFrame());
    // The covered screens stop taking keys, as if they had left the window.
    if (auto* editing = dynamic_cast<UIView*>(UIResponder::current()); editing && editing->window())
        editing->resignFirstResponder();
    // The will-calls come before the view is added and the did-calls after, for both screens.
    covered->viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    if (window) window->addSubview(v);
    covered->viewDidDisappear(animated);
    controller->viewDidAppear(animated);
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!presented_) {
        // A screen inside a presented container (a navigation stack shown
        // modally) dismisses through its container.
        if (presenter_) presenter_->dismissModalViewControllerAnimated(animated);
        else if (parent_) parent_->dismissModalViewControllerAnimated(animated);
        return;
    }
    // What the presented screen itself presented goes first.
    if (presented_->presented_) presented_->dismissModalViewControllerAnimated(animated);
    UIViewControllerPtr gone = presented_;
    UIWindow* window = gone->isViewLoaded() ? gone->view_->window() : nullptr;
    // The screen beneath appears again only when the one going was on top:
    // one still covered by another (a call over a composer) stays covered.
    UIViewController* uncovered = this;
    if (window) {
        // If the departing screen is front-most, the screen drawn beneath it reappears, falling
        // back to this; if something is above it, nothing reappears. With no window, this
        // presenter gets the calls.
        const bool onTop = frontLayerController(*window) == gone.get();
        UIViewController* beneath = onTop ? frontLayerController(*window, gone->view_.get()) : nullptr;
        uncovered = onTop ? (beneath ? beneath : this) : nullptr;
    }
    gone->viewWillDisappear(animated);
    if (uncovered) uncovered->viewWillAppear(animated);
    if (gone->isViewLoaded()) gone->view_->removeFromSuperview();
    // The links are cut before the did-calls, so those see the presentation already over.
    presented_.reset();
    gone->presenter_ = nullptr;
    gone->viewDidDisappear(animated);
    if (uncovered) uncovered->viewDidAppear(animated);
}

Value UIViewController::dump() {
    Dictionary d{{"class", className()}};
    if (!title_.empty()) d.set("title", title_);
    d.set("navigationItem", navigationItem_.toValue());
    d.set("tabBarItem", tabBarItem().toValue());
    if (presented_) d.set("modal", presented_->dump());
    if (view_) d.set("view", view_->dump());
    return d;
}

}  // namespace pv
