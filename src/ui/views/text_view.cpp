/*
 * Holds the view's UTF-8 text and a UTF-16 selection, and keeps its wrapped lines in a cache that
 * is rebuilt on demand. Every change to text, selection, font or composition goes through
 * linesChanged, which drops the cache, asks for a redraw and resizes the scrollable content to the
 * line count; edits also scroll the caret into sight. Edits funnel into replaceRange, which clamps
 * the range, splices in UTF-16 and converts back. lines() rebuilds the cache after a reset, or
 * when the text width differs from the width it was wrapped at.
 */
#include "ui/views/text_view.h"

#include <algorithm>

#include "core/text.h"

namespace pv {

namespace {
// The text stands this far inside the view's edges, and the caret keeps as
// far from them when the view scrolls to show it.
constexpr double kTextMargin = 8;
}  // namespace

// Starts with the content size of the empty text; followCaret is false because the view is not
// being edited yet.
UITextView::UITextView(const CGRect& frame) : UIScrollView(frame) { linesChanged(false); }

void UITextView::setText(std::string t) {
    text_ = std::move(t);
    // The caret goes to the end, counted in UTF-16 units: "héllo" is 5 units, so the selection
    // becomes {5, 0}.
    std::size_t n = text::utf8ToUtf16(text_).size();
    selection_ = {n, 0};
    linesChanged(false);
}

void UITextView::setSelectedRange(NSRange r) {
    std::size_t n = text::utf8ToUtf16(text_).size();
    // Location is clamped first so that n - location cannot underflow: with n = 4, {6, 3} becomes
    // {4, 0} and {2, 9} becomes {2, 2}.
    r.location = std::min(r.location, n);
    r.length = std::min(r.length, n - r.location);
    selection_ = r;
    // A moved selection redraws but does not scroll.
    linesChanged(false);
}

void UITextView::setFont(const UIFont& f) {
    font_ = f;
    linesChanged(false);
}

bool UITextView::becomeFirstResponder() {
    if (!UIScrollView::becomeFirstResponder()) return false;
    scrollCaretToVisible();
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!UIScrollView::resignFirstResponder()) return false;
    // A composition left unfinished goes with the editing.
    unmarkText();
    return true;
}

void UITextView::replaceRange(NSRange range, const std::string& replacement) {
    // Works in UTF-16 because the range is in UTF-16 units; "abc" with {1, 1} and "XY" becomes
    // "aXYc", with the caret at {3, 0}.
    std::u16string u = text::utf8ToUtf16(text_);
    range.location = std::min(range.location, u.size());
    range.length = std::min(range.length, u.size() - range.location);
    const std::u16string inserted = text::utf8ToUtf16(replacement);
    u.replace(range.location, range.length, inserted);
    text_ = text::utf16ToUtf8(u);
    selection_ = {range.location + inserted.size(), 0};
    // True so that the edit keeps the caret in sight.
    linesChanged(true);
}

bool UITextView::insertText(const std::string& t) {
    // A non-empty selection is replaced; an empty one inserts at the caret.
    replaceRange(selection_, t);
    return true;
}

void UITextView::deleteBackward() {
    // A selection is deleted whole, and the caret is left at its start.
    if (selection_.length > 0) {
        replaceRange(selection_, "");
        return;
    }
    // At the very start there is nothing before the caret to delete.
    if (selection_.location == 0) return;
    // Deletes from the offset characterStartBefore returns up to the caret.
    const std::size_t start = text::characterStartBefore(text::utf8ToUtf16(text_), selection_.location);
    replaceRange({start, selection_.location - start}, "");
}

// The composing text is part of the lines, so they are rebuilt and the caret is followed.
void UITextView::textInputChanged() { linesChanged(true); }

// Never negative: a view narrower than both margins gives 0.
double UITextView::textWidth() const { return std::max(0.0, bounds().width() - 2 * kTextMargin); }

CGRect UITextView::textRect() const {
    // Spans the larger of content and view, less both margins: content 40 high in a view 100 high
    // gives 84.
    const double height = std::max(contentSize().height, bounds().height()) - 2 * kTextMargin;
    return {kTextMargin, kTextMargin, textWidth(), std::max(0.0, height)};
}

const TextViewLines& UITextView::lines() const {
    // A new width (the view resized and not laid out yet) wraps anew.
    if (!lines_ || linesWidth_ != textWidth()) {
        // The width is stored so that a later resize shows up as a mismatch.
        linesWidth_ = textWidth();
        lines_.emplace(text_, selection_.location, markedText(), markedCaret(), font_, linesWidth_);
    }
    return *lines_;
}

void UITextView::linesChanged(bool followCaret) {
    // The cache must be dropped before updateContentSize, which calls lines(); otherwise the
    // height would come from the old lines.
    lines_.reset();
    setNeedsDisplay();
    updateContentSize();
    if (followCaret) scrollCaretToVisible();
}

void UITextView::updateContentSize() {
    // Three lines of height 15 give 45 + 16 = 61; the width stays the view's, so only vertical
    // scrolling arises.
    const double height = static_cast<double>(lines().lines().size()) * font_.lineHeight() + 2 * kTextMargin;
    setContentSize({bounds().width(), height});
}

void UITextView::layoutSubviews() {
    // The base layout runs first, then the height is taken at the current width.
    UIScrollView::layoutSubviews();
    // A new width wraps the lines anew, and the content takes their height.
    updateContentSize();
}

void UITextView::scrollCaretToVisible() {
    // Only a view being edited scrolls to its caret.
    if (!isTakingText()) return;
    const TextViewLines& shown = lines();
    // The caret and the composing span are offsets into the shown text, so their lines come from
    // the same wrapping that is drawn.
    const std::size_t caretLine = shown.positionOf(shown.caret()).line;
    std::size_t first = caretLine, last = caretLine;
    if (hasMarkedText()) {
        first = std::min(first, shown.positionOf(shown.composingStart()).line);
        last = std::max(last, shown.positionOf(shown.composingEnd()).line);
    }
    const double lineHeight = font_.lineHeight();
    // The composing text with the caret when they fit in the view, else the caret alone.
    if (static_cast<double>(last - first + 1) * lineHeight + 2 * kTextMargin > bounds().height()) first = last = caretLine;
    // The lines with a margin's room above and below them.
    const CGRect wanted(0, static_cast<double>(first) * lineHeight, bounds().width(),
                        static_cast<double>(last - first + 1) * lineHeight + 2 * kTextMargin);
    scrollRectToVisible(wanted, false);
}

void UITextView::touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) {
    UIScrollView::touchesEnded(touches, event);
    // Only a tap that ends inside the bounds starts editing; a drag scrolls instead.
    if (editable_ && !touches.empty() && touches.front()->isTap() &&
        pointInside(touches.front()->locationInView(this), &event))
        becomeFirstResponder();
}

void UITextView::describe(Dictionary& d) const {
    UIScrollView::describe(d);
    d.set("text", text_);
    d.set("selectedRange", Array{selection_.location, selection_.length});
    // The composing text is listed only while there is some.
    if (hasMarkedText()) d.set("markedText", markedText());
}

}  // namespace pv
