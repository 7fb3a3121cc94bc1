#include "ui/views/text_view.h"

#include <algorithm>

#include "core/text.h"

namespace pv {

UITextView::UITextView(const CGRect& frame) : UIScrollView(frame) {}

void UITextView::setText(std::string t) {
    text_ = std::move(t);
    setNeedsDisplay();
    std::size_t n = text::utf8ToUtf16(text_).size();
    selection_ = {n, 0};
}

void UITextView::setSelectedRange(NSRange r) {
    std::size_t n = text::utf8ToUtf16(text_).size();
    r.location = std::min(r.location, n);
    r.length = std::min(r.length, n - r.location);
    selection_ = r;
}

void UITextView::touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) {
    UIScrollView::touchesEnded(touches, event);
    if (editable_ && !touches.empty() && touches.front()->isTap() &&
        pointInside(touches.front()->locationInView(this), &event))
        becomeFirstResponder();
}

void UITextView::describe(Dictionary& d) const {
    UIScrollView::describe(d);
    d.set("text", text_);
    d.set("selectedRange", Array{selection_.location, selection_.length});
}

}  // namespace pv
