// The bottom bars of the in-call screen: a bar with one wide button (end
// call), or with two side by side (decline and answer, or end call and the
// keypad's hide button).
#pragma once

#include <memory>
#include <string>

#include "ui/views/button.h"

namespace pv {

class BottomBar : public UIView {
public:
    explicit BottomBar(const CGRect& frame);
    std::string className() const override { return "BottomBar"; }
    // (0, 364, 320, 96).
    static CGRect defaultFrame() { return {0, 364, 320, 96}; }
};

class BottomButtonBar : public BottomBar {
public:
    static std::shared_ptr<UIButton> createButtonWithTitle(const std::string& title, UIImagePtr image,
                                                           const CGRect& frame, UIImagePtr background,
                                                           UIImagePtr backgroundPressed);

    explicit BottomButtonBar(const CGRect& frame) : BottomBar(frame) {}
    // The end-call bar: one button "结束通话".
    static std::shared_ptr<BottomButtonBar> initForEndCall();
    // One button titled with the localised "End Call + Answer".
    static std::shared_ptr<BottomButtonBar> initForIncomingCallWaiting();
    std::string className() const override { return "BottomButtonBar"; }

    const std::shared_ptr<UIButton>& button() const { return button_; }
    void setButton(std::shared_ptr<UIButton> button);
    const std::string& smallTitle() const { return smallTitle_; }
    void setSmallTitle(std::string t) { smallTitle_ = std::move(t); }
    const std::string& bigTitle() const { return bigTitle_; }
    void setBigTitle(std::string t) { bigTitle_ = std::move(t); }

protected:
    // The end-call bar's content, and the incoming-call bar's first button.
    void fillForEndCall();
    void fillForIncomingCallWaiting();

    std::shared_ptr<UIButton> button_;
    std::string title_;
    std::string smallTitle_, bigTitle_;
};

class BottomDualButtonBar : public BottomButtonBar {
public:
    explicit BottomDualButtonBar(const CGRect& frame) : BottomButtonBar(frame) {}
    // The end-call bar, ready for a second button.
    static std::shared_ptr<BottomDualButtonBar> initForEndCall();
    // Decline ("拒绝") and answer ("接听").
    static std::shared_ptr<BottomDualButtonBar> initForIncomingCallWaiting();
    std::string className() const override { return "BottomDualButtonBar"; }

    const std::shared_ptr<UIButton>& button2() const { return button2_; }
    // Null takes the second button away and widens the first again.
    void setButton2(std::shared_ptr<UIButton> button);

private:
    std::shared_ptr<UIButton> button2_;
};

}  // namespace pv
