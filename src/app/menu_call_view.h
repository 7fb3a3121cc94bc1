// The in-call function menu: six square buttons in two rows (mute, keypad,
// speaker / -, hold, -) that report their position to the delegate.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ui/views/button.h"

namespace pv {

class MenuCallViewDelegate {
public:
    virtual ~MenuCallViewDelegate() = default;
    virtual void menuButtonClicked(int position) = 0;
};

// A button whose image sits in a fixed content rectangle with its title
// under it, 18 points wider.
class PushButton : public UIButton {
public:
    explicit PushButton(const CGRect& frame) : UIButton(frame) {}
    std::string className() const override { return "PushButton"; }

    void setContentRect(const CGRect& r) { contentRect_ = r; setNeedsLayout(); }
    CGRect contentRectForBounds(const CGRect& bounds) const override;
    CGRect imageRectForContentRect(const CGRect& contentRect) const override;
    CGRect titleRectForContentRect(const CGRect& contentRect) const override;

private:
    CGRect contentRect_;
};

class MenuCallView : public UIView {
public:
    static constexpr int kButtonCount = 6;

    explicit MenuCallView(const CGRect& frame);
    std::string className() const override { return "MenuCallView"; }

    void preloadButtons();
    // Null outside 0 to 5.
    std::shared_ptr<PushButton> buttonAtPosition(int position) const;
    void setTitle(const std::optional<std::string>& title, UIImagePtr image, int position);
    MenuCallViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MenuCallViewDelegate* d) { delegate_ = d; }
    void clicked(UIControl& sender);

private:
    std::array<std::shared_ptr<PushButton>, kButtonCount> buttons_;
    MenuCallViewDelegate* delegate_ = nullptr;
};

}  // namespace pv
