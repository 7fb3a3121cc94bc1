// A scroll view: content size, content offset (the bounds origin), insets
// and indicators; scrolling is set by the code or by a drag.
#pragma once

#include "ui/views/view.h"

namespace pv {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
};

class UIScrollView : public UIView {
public:
    explicit UIScrollView(const CGRect& frame = {});
    std::string className() const override { return "UIScrollView"; }

    CGSize contentSize() const { return contentSize_; }
    // A new size keeps the offset within the content, so that shorter
    // content does not leave the view scrolled past its end.
    void setContentSize(CGSize s);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset, bool animated = false);
    // The offset nearest to the given one that keeps the view within the
    // content and its insets (the top left when the content is smaller).
    CGPoint clampedContentOffset(CGPoint offset) const;
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets i) { contentInset_ = i; }
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets i) { indicatorInsets_ = i; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    UIScrollViewDelegate* scrollDelegate() const { return delegate_; }
    void setScrollDelegate(UIScrollViewDelegate* d) { delegate_ = d; }

    // Scrolls the least so that the rectangle (content coordinates) shows.
    void scrollRectToVisible(const CGRect& rect, bool animated);

protected:
    void describe(Dictionary& out) const override;

private:
    CGSize contentSize_;
    UIEdgeInsets contentInset_, indicatorInsets_;
    bool showsH_ = true, showsV_ = true, scrollEnabled_ = true, bounces_ = true, paging_ = false, scrollsToTop_ = true;
    UIScrollViewDelegate* delegate_ = nullptr;
};

}  // namespace pv
