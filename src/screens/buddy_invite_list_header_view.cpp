/*
 * Lays out the select-all button and the title from the current width, both when the view is built
 * and on every layout pass. For example, at width 320 the button sits at x 271 and is 44 square,
 * and the title starts at x 10 with a width of 271.
 */
#include "screens/buddy_invite_list_header_view.h"

namespace pv {

namespace {
constexpr double kButton = 44, kMargin = 5;
}

BuddyInviteListHeaderView::BuddyInviteListHeaderView(const CGRect& frame) : UIView(frame) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("buddy_invite_head_view.png")));
    selectAllButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    selectAllButton_->setImage(UIImage::imageNamed("UnSelected.png"), UIControlStateNormal);
    selectAllButton_->setImage(UIImage::imageNamed("Selected.png"), UIControlStateSelected);
    selectAllButton_->setAccessibilityLabel("全选");
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setBackgroundColor(UIColor::clearColor());
    titleLabel_->setTextAlignment(UITextAlignment::Left);
    titleLabel_->setText("选择互粉好友");
    addSubview(titleLabel_);
    addSubview(selectAllButton_);
    // Laying out here gives the subviews frames before the first layout pass.
    layoutSubviews();
}

void BuddyInviteListHeaderView::layoutSubviews() {
    UIView::layoutSubviews();
    const double width = bounds().size.width;
    selectAllButton_->setFrame({width - kButton - kMargin, 0, kButton, kButton});
    titleLabel_->setFrame({10, 0, width - kButton - kMargin, kButton});
}

}  // namespace pv
