// The application window: the root of a view tree, holding the root view
// controller's view, the one that receives touches when it is key.
#pragma once

#include <memory>

#include "ui/views/view.h"

namespace pv {

class UIViewController;

enum class UIWindowLevel { Normal = 0, Alert = 2000, StatusBar = 1000 };

class UIWindow : public UIView {
public:
    explicit UIWindow(const CGRect& frame);
    ~UIWindow() override;
    std::string className() const override { return "UIWindow"; }

    const std::shared_ptr<UIViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }

    // Delivers a touch event: a began touch is hit-tested; later phases go to
    // the view the touch began in.
    void sendEvent(UIEvent& event);

protected:
    void describe(Dictionary& out) const override;

private:
    std::shared_ptr<UIViewController> root_;
    double level_ = 0;
};

}  // namespace pv
