/*
 * Builds the in-call bottom bars: a translucent patterned base view, a bar holding one wide
 * button, and a dual bar that adds a second button to its right. Each factory creates a bar at the
 * default frame and then fills it. setButton and setButton2 remove the old button from the view
 * and place the new one at a fixed frame. The first button's width and title depend on whether a
 * second button is present: smallTitle_ is shown beside a second button and bigTitle_ when the
 * first is alone, each only if non-empty.
 */
#include "app/bottom_bar.h"

#include "platform/services/bundle.h"

namespace pv {

namespace {

constexpr const char* kEndCallTitle = "结束通话";
constexpr double kWideWidth = 284;
constexpr double kNarrowWidth = 132;

// Changes only the width and keeps the button's origin and height, so a narrowed first button
// still starts at x 18.
void resizeWidth(UIButton& button, double width) {
    CGRect f = button.frame();
    f.size.width = width;
    button.setFrame(f);
}

}  // namespace

BottomBar::BottomBar(const CGRect& frame) : UIView(frame) {
    // The pattern image tiles across the whole bar, and alpha 0.7 lets the screen behind show
    // through.
    setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("lcd_call_bottom.png")));
    setAlpha(0.7);
}

// Each call in this file passes an empty frame, because setButton and setButton2 set the real
// frame when the button is installed.
std::shared_ptr<UIButton> BottomButtonBar::createButtonWithTitle(const std::string& title, UIImagePtr image,
                                                                 const CGRect& frame, UIImagePtr background,
                                                                 UIImagePtr backgroundPressed) {
    auto button = makeView<UIButton>(frame);
    button->setContentVerticalAlignment(UIControlContentVerticalAlignment::Center);
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Center);
    button->setTitle(title, UIControlStateNormal);
    button->titleLabel().setFont(UIFont::boldSystemFontOfSize(UIFont::buttonFontSize()));
    button->setTitleColor(UIColor::grayColor(), UIControlStateHighlighted);
    if (image) {
        button->setImage(std::move(image), UIControlStateNormal);
        button->setImageEdgeInsets({0, 0, 0, 5});
    }
    // A left cap of 12 points keeps the ends of the background images intact and stretches only
    // the middle to the button's width.
    if (background) button->setBackgroundImage(background->stretchableImageWithLeftCapWidth(12, 0), UIControlStateNormal);
    if (backgroundPressed)
        button->setBackgroundImage(backgroundPressed->stretchableImageWithLeftCapWidth(12, 0), UIControlStateHighlighted);
    button->setBackgroundColor(UIColor::clearColor());
    return button;
}

// The frame (18, 24, 284, 48) spans x 18 to 302 of the 320-wide bar. A null button removes the
// current one and leaves none.
void BottomButtonBar::setButton(std::shared_ptr<UIButton> button) {
    if (button) button->setFrame({18, 24, kWideWidth, 48});
    if (button_) button_->removeFromSuperview();
    button_ = std::move(button);
    if (button_) addSubview(button_);
}

void BottomButtonBar::fillForEndCall() {
    smallTitle_ = kEndCallTitle;
    bigTitle_ = kEndCallTitle;
    setButton(createButtonWithTitle(kEndCallTitle, UIImage::imageNamed("decline.png"), {},
                                    UIImage::imageNamed("bottombarred.png"),
                                    UIImage::imageNamed("bottombarred_pressed.png")));
}

void BottomButtonBar::fillForIncomingCallWaiting() {
    setButton(createButtonWithTitle(NSBundle::mainBundle().localizedStringForKey("End Call + Answer", ""),
                                    UIImage::imageNamed("decline.png"), {}, UIImage::imageNamed("bottombarred.png"),
                                    UIImage::imageNamed("bottombarred_pressed.png")));
}

std::shared_ptr<BottomButtonBar> BottomButtonBar::initForEndCall() {
    auto bar = makeView<BottomButtonBar>(defaultFrame());
    bar->fillForEndCall();
    return bar;
}

std::shared_ptr<BottomButtonBar> BottomButtonBar::initForIncomingCallWaiting() {
    auto bar = makeView<BottomButtonBar>(defaultFrame());
    bar->fillForIncomingCallWaiting();
    return bar;
}

std::shared_ptr<BottomDualButtonBar> BottomDualButtonBar::initForEndCall() {
    auto bar = makeView<BottomDualButtonBar>(defaultFrame());
    bar->fillForEndCall();
    return bar;
}

std::shared_ptr<BottomDualButtonBar> BottomDualButtonBar::initForIncomingCallWaiting() {
    auto bar = makeView<BottomDualButtonBar>(defaultFrame());
    bar->fillForIncomingCallWaiting();
    // The titles must be set before setButton2, because setButton2 copies smallTitle_ onto the
    // first button when a second one arrives. They also replace the localised title that
    // fillForIncomingCallWaiting set.
    bar->setSmallTitle("拒绝");
    bar->setBigTitle("拒绝");
    bar->button()->setTitle("拒绝", UIControlStateNormal);
    bar->setButton2(createButtonWithTitle("接听", UIImage::imageNamed("answer.png"), {},
                                          UIImage::imageNamed("bottombargreen.png"),
                                          UIImage::imageNamed("bottombargreen_pressed.png")));
    return bar;
}

// For example, with a second button the first shrinks from 18..302 to 18..150 and the second sits
// at 170..302, leaving a 20-point gap. When there is no first button, only the second is placed.
void BottomDualButtonBar::setButton2(std::shared_ptr<UIButton> button) {
    if (button) button->setFrame({170, 24, kNarrowWidth, 48});
    if (button2_) button2_->removeFromSuperview();
    button2_ = std::move(button);
    if (button2_) addSubview(button2_);
    if (!button_) return;
    if (button2_) {
        if (!smallTitle_.empty()) button_->setTitle(smallTitle_, UIControlStateNormal);
        resizeWidth(*button_, kNarrowWidth);
    } else {
        if (!bigTitle_.empty()) button_->setTitle(bigTitle_, UIControlStateNormal);
        resizeWidth(*button_, kWideWidth);
    }
}

}  // namespace pv
