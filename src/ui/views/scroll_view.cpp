/*
 * Treats a scroll view's content offset as its bounds origin, so scrolling changes what the
 * clipped subviews show. setContentSize and scrollRectToVisible both pass through
 * setContentOffset, which records the change for an animation, moves the bounds, asks for layout
 * and tells the delegate.
 */
#include "ui/views/scroll_view.h"

#include <algorithm>

#include "ui/views/animation.h"

namespace pv {

UIScrollView::UIScrollView(const CGRect& frame) : UIView(frame) { setClipsToBounds(true); }

void UIScrollView::setContentSize(CGSize s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    setContentOffset(clampedContentOffset(contentOffset()));
}

CGPoint UIScrollView::clampedContentOffset(CGPoint offset) const {
    const CGRect b = bounds();
    const UIEdgeInsets& in = contentInset_;
    const double maxX = std::max(-in.left, contentSize_.width + in.right - b.width());
    // With content 300 high, zero insets and a view 500 high, maxY is max(0, 300 + 0 - 500) = 0,
    // so the offset is pinned to the top.
    const double maxY = std::max(-in.top, contentSize_.height + in.bottom - b.height());
    return {std::clamp(offset.x, -in.left, maxX), std::clamp(offset.y, -in.top, maxY)};
}

void UIScrollView::setContentOffset(CGPoint offset, bool) {
    CGRect b = bounds();
    // An unchanged offset returns early: no animation record, no layout and no delegate call.
    if (b.origin == offset) return;
    // The old origin is read before setBounds, so the recorded change has both its ends.
    UIViewAnimation::recordChange(this, "contentOffset", toValue(b.origin), toValue(offset));
    b.origin = offset;
    setBounds(b);
    setNeedsLayout();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void UIScrollView::scrollRectToVisible(const CGRect& r, bool animated) {
    CGRect b = bounds();
    // With bounds y 0 and height 400, a rect spanning 450 to 500 gives y = 500 - 400 = 100, the
    // least scroll that shows it.
    double y = b.y();
    if (r.minY() < b.minY()) y = r.minY();
    else if (r.maxY() > b.maxY()) y = r.maxY() - b.height();
    double x = b.x();
    if (r.minX() < b.minX()) x = r.minX();
    else if (r.maxX() > b.maxX()) x = r.maxX() - b.width();
    double maxY = std::max(0.0, contentSize_.height + contentInset_.bottom - b.height());
    // Only y is clamped against the content and insets; x is only kept at or above zero.
    y = std::clamp(y, -contentInset_.top, std::max(-contentInset_.top, maxY));
    setContentOffset({std::max(0.0, x), y}, animated);
}

void UIScrollView::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("contentSize", toValue(contentSize_));
    if (contentOffset().x != 0 || contentOffset().y != 0) d.set("contentOffset", toValue(contentOffset()));
    if (!(contentInset_ == UIEdgeInsets{})) d.set("contentInset", toValue(contentInset_));
    if (!scrollEnabled_) d.set("scrollEnabled", false);
}

}  // namespace pv
