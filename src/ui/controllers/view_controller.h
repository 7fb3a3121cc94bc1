// A screen: it owns its view (made by loadView or by the builder registered
// for its interface-file name, which also fills named outlets), gets the
// appearance calls, carries its title, tab item and navigation item, and
// presents and dismisses modal screens.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/notification_center.h"
#include "ui/controllers/bar_items.h"
#include "ui/services/application.h"
#include "ui/views/view.h"

namespace pv {

class UINavigationController;
class UITabBarController;
class UIWindow;
class UIViewController;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

enum class UIModalPresentationStyle { FullScreen = 0, PageSheet, FormSheet, CurrentContext };

// A key that no text input took, offered to the front-most screen.
struct UIKeyPress {
    enum class Kind { Character, Backspace, Return };
    Kind kind = Kind::Character;
    std::string character;  // one character, for Kind::Character
};

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    // Builds the view of an interface file: creates the views, sets
    // controller.setView(root) and fills outlets with setOutlet.
    using NibBuilder = std::function<void(UIViewController&)>;
    static void registerNib(const std::string& nibName, NibBuilder builder);
    static bool hasNib(const std::string& nibName);

    explicit UIViewController(std::string nibName = {});
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    virtual std::string className() const { return "UIViewController"; }
    const std::string& nibName() const { return nibName_; }

    // The view, loaded on first use.
    UIViewPtr view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void setView(UIViewPtr view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Default: a view that is not on screen is released (viewDidUnload).
    virtual void didReceiveMemoryWarning();
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
        return o == UIInterfaceOrientationPortrait;
    }
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation) {}
    // The keyboard's keys when no text is being edited; true when used.
    virtual bool keyPressed(const UIKeyPress&) { return false; }
    UIInterfaceOrientation interfaceOrientation() const { return UIInterfaceOrientationPortrait; }

    // Outlets of the interface file, by name.
    void setOutlet(const std::string& name, UIViewPtr view);
    UIViewPtr outletView(const std::string& name) const;
    template <class T>
    std::shared_ptr<T> outlet(const std::string& name) const {
        return std::dynamic_pointer_cast<T>(outletView(name));
    }
    const std::map<std::string, UIViewPtr>& outlets() const { return outlets_; }

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);
    virtual UITabBarItem& tabBarItem() { return tabBarItem_; }
    virtual const UITabBarItem& tabBarItem() const { return tabBarItem_; }
    UINavigationItem& navigationItem() { return navigationItem_; }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // A bar item that toggles editing, titled Edit or Done in the platform's language.
    UIBarButtonItemPtr editButtonItem();
    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle s) { modalStyle_ = s; }
    CGSize contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(CGSize s) { popoverSize_ = s; }

    // Containment.
    UIViewController* parentViewController() const { return parent_; }
    void setParentViewController(UIViewController* p) { parent_ = p; }
    UINavigationController* navigationController() const;
    UITabBarController* tabBarController() const;

    // Modal presentation: the presented screen's view covers the window.
    void presentModalViewController(UIViewControllerPtr controller, bool animated);
    // On the presenter: dismisses what it presented; on a presented screen:
    // asks its presenter; on a screen inside a container: asks the container.
    void dismissModalViewControllerAnimated(bool animated);
    const UIViewControllerPtr& modalViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenter_; }

    // The window this controller's view is the root of (set by the window).
    void setWindowRoot(UIWindow* w) { windowRoot_ = w; }
    UIWindow* windowRoot() const { return windowRoot_; }

    // The screen as data: class, title, items, and the view tree.
    virtual Value dump();

private:
    UIWindow* hostWindow() const;

    std::string nibName_;
    UIViewPtr view_;
    std::map<std::string, UIViewPtr> outlets_;
    std::string title_;
    UITabBarItem tabBarItem_;
    UINavigationItem navigationItem_;
    bool hidesBottomBar_ = false;
    bool editing_ = false;
    UIBarButtonItemPtr editItem_;
    UIModalPresentationStyle modalStyle_ = UIModalPresentationStyle::FullScreen;
    CGSize popoverSize_{320, 1100};
    UIViewController* parent_ = nullptr;
    UIViewControllerPtr presented_;
    UIViewController* presenter_ = nullptr;
    UIWindow* windowRoot_ = nullptr;
    NotificationCenter::Token memoryWarning_;
};

}  // namespace pv
