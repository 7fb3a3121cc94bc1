/*
 * Two rounded-rect buttons with the same font and colour, placed side by side across the view's
 * width.
 */
#include "screens/ss_person_footer_view.h"

#include <cmath>

namespace pv {

namespace {

std::shared_ptr<UIButton> footerButton(const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor(0.318, 0.4, 0.569), UIControlStateNormal);
    button->titleLabel().setFont(UIFont::boldSystemFontOfSize(12));
    return button;
}

}  // namespace

SSPersonFooterView::SSPersonFooterView(const CGRect& frame) : UIView(frame) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    setBackgroundColor(UIColor::clearColor());
    sendSMSButton_ = footerButton("短信");
    facetimeButton_ = footerButton("Facetime");
    addSubview(sendSMSButton_);
    addSubview(facetimeButton_);
    // Called once here so the buttons have frames before the view's first layout pass.
    layoutSubviews();
}

void SSPersonFooterView::layoutSubviews() {
    // Each button gets half the width, rounded up, less 15. Example: a 320-point view gives 145,
    // with buttons at x 10 and x 165, leaving a 10-point gap and a 10-point margin at each end.
    const double width = std::ceil(bounds().size.width / 2) - 15;
    sendSMSButton_->setFrame({10, 10, width, 44});
    facetimeButton_->setFrame({width + 20, 10, width, 44});
}

}  // namespace pv
