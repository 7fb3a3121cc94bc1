// Screens behind a tab bar: items with titles, images and badges, the
// selected screen, and the delegate told when the user picks a tab.
#pragma once

#include <vector>

#include "ui/controllers/view_controller.h"

namespace pv {

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(UITabBarController&, UIViewController&) { return true; }
    virtual void didSelectViewController(UITabBarController&, UIViewController&) {}
};

class UITabBar : public UIView {
public:
    explicit UITabBar(const CGRect& frame);
    std::string className() const override { return "UITabBar"; }
    void setItems(std::vector<UITabBarItem*> items, std::size_t selected);
    std::function<void(std::size_t)> onTap;
    void layoutSubviews() override;

protected:
    void describe(Dictionary& out) const override;

private:
    std::vector<UITabBarItem*> items_;
    std::size_t selected_ = 0;
};

class UITabBarController : public UIViewController {
public:
    UITabBarController();
    std::string className() const override { return "UITabBarController"; }

    const std::vector<UIViewControllerPtr>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated = false);
    std::size_t selectedIndex() const { return selected_; }
    // Programmatic selection: the delegate is not told.
    void setSelectedIndex(std::size_t index);
    UIViewController* selectedViewController() const;
    void setSelectedViewController(UIViewController* controller);
    UITabBarControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(UITabBarControllerDelegate* d) { delegate_ = d; }
    UITabBar& tabBar();

    // Hides the bar while the selected navigation stack asks for it.
    void updateTabBarVisibility();
    // Redraws the bar; items changed through their setters do it themselves.
    void refreshTabBar();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    Value dump() override;

private:
    // The end of a tap on a tab: asks the delegate, selects, tells it.
    void userSelectIndex(std::size_t index);
    void layoutSelected();
    // Each screen's item redraws the bar when it changes.
    void followItems();

    std::vector<UIViewControllerPtr> controllers_;
    std::size_t selected_ = 0;
    UITabBarControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<UITabBar> bar_;
};

}  // namespace pv
