#include "ui/views/text_view.h"

#include <algorithm>

#include "core/text.h"

namespace pv {

namespace {
// The text stands this far inside the view's edges.
constexpr double kTextMargin = 8;
}  // namespace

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

bool UITextView::resignFirstResponder() {
    if (!UIScrollView::resignFirstResponder()) return false;
    // A composition left unfinished goes with the editing.
    unmarkText();
    return true;
}

void UITextView::replaceRange(NSRange range, const std::string& replacement) {
    std::u16string u = text::utf8ToUtf16(text_);
    range.location = std::min(range.location, u.size());
    range.length = std::min(range.length, u.size() - range.location);
    const std::u16string inserted = text::utf8ToUtf16(replacement);
    u.replace(range.location, range.length, inserted);
    text_ = text::utf16ToUtf8(u);
    selection_ = {range.location + inserted.size(), 0};
    setNeedsDisplay();
}

bool UITextView::insertText(const std::string& t) {
    replaceRange(selection_, t);
    return true;
}

void UITextView::deleteBackward() {
    if (selection_.length > 0) {
        replaceRange(selection_, "");
        return;
    }
    if (selection_.location == 0) return;
    const std::size_t start = text::characterStartBefore(text::utf8ToUtf16(text_), selection_.location);
    replaceRange({start, selection_.location - start}, "");
}

CGRect UITextView::textRect() const {
    const CGRect b = bounds();
    return {b.x() + kTextMargin, b.y() + kTextMargin, std::max(0.0, b.width() - 2 * kTextMargin),
            std::max(0.0, b.height() - kTextMargin)};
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
    if (hasMarkedText()) d.set("markedText", markedText());
}

}  // namespace pv
