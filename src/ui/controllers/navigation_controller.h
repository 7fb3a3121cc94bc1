// A stack of screens under a navigation bar: push, pop, pop to the root,
// the back button, and the appearance calls of the screens that come and go.
#pragma once

#include <vector>

#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/view_controller.h"

namespace pv {

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void willShowViewController(UINavigationController&, UIViewController&, bool /*animated*/) {}
    virtual void didShowViewController(UINavigationController&, UIViewController&, bool /*animated*/) {}
};

class UINavigationController : public UIViewController {
public:
    explicit UINavigationController(UIViewControllerPtr root = nullptr);
    std::string className() const override { return "UINavigationController"; }

    const std::vector<UIViewControllerPtr>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated);
    UIViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top screen, or what it presents modally.
    UIViewController* visibleViewController() const;

    void pushViewController(UIViewControllerPtr controller, bool animated);
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToViewController(UIViewController* controller, bool animated);

    // The tab shows the first screen's own item, so a title or badge that
    // screen sets later reaches the tab bar.
    UITabBarItem& tabBarItem() override;
    const UITabBarItem& tabBarItem() const override;

    UINavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    UINavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(UINavigationControllerDelegate* d) { delegate_ = d; }

    // Whether the tab bar should hide for the screen now on top (decided when
    // it was pushed, from the screens' hidesBottomBarWhenPushed).
    bool topHidesBottomBar() const { return !hides_.empty() && hides_.back(); }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void setTitle(std::string title) override { UIViewController::setTitle(std::move(title)); }
    Value dump() override;

private:
    bool onScreen() const;
    void show(UIViewController* incoming, UIViewController* outgoing, bool animated);
    void layoutTop();
    void syncBar();

    std::vector<UIViewControllerPtr> stack_;
    std::vector<bool> hides_;
    std::shared_ptr<UINavigationBar> bar_;
    bool barHidden_ = false;
    UINavigationControllerDelegate* delegate_ = nullptr;
};

}  // namespace pv
