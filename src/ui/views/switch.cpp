/*
 * Implements a switch, a segmented control and a busy indicator. Setters store state and call
 * setNeedsDisplay. Touches are passed to UIControl's touchesEnded first, and only then toggle or
 * select and send ValueChanged. describe adds each control's own state to what its base class
 * wrote.
 */
#include "ui/views/switch.h"

namespace pv {

// The size is fixed at 94 by 27; only the origin of the given frame is used.
UISwitch::UISwitch(const CGRect& frame) : UIControl(CGRect(frame.origin, {94, 27})) {}

void UISwitch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) {
    // Whether the tap ended inside is read before the base class handles the touch.
    bool inside = !touches.empty() && isTapInside(*touches.front());
    UIControl::touchesEnded(touches, event);
    // A disabled switch still passes the touch to UIControl, but it does not toggle.
    if (inside && isEnabled()) {
        on_ = !on_;
        setNeedsDisplay();
        sendActionsForControlEvents(UIControlEventValueChanged, &event);
    }
}

void UISwitch::describe(Dictionary& d) const {
    UIControl::describe(d);
    d.set("on", on_);
}

// Each segment is 80 wide, and the control is at least 80 wide with no items: three items give 240
// by 44.
UISegmentedControl::UISegmentedControl(std::vector<std::string> items)
    : UIControl(CGRect(0, 0, 80.0 * std::max<std::size_t>(items.size(), 1), 44)), titles_(std::move(items)) {}

std::string UISegmentedControl::titleForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() ? titles_[i] : std::string();
}

void UISegmentedControl::setTitle(const std::string& t, int i) {
    if (i >= 0 && i < numberOfSegments()) titles_[i] = t;
    setNeedsDisplay();
}

void UISegmentedControl::setSelectedSegmentIndex(int i) {
    // Any index out of range, including -1, leaves no segment selected.
    selected_ = (i >= 0 && i < numberOfSegments()) ? i : UISegmentedControlNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::userSelectSegment(int i) {
    if (!isEnabled() || i < 0 || i >= numberOfSegments()) return;
    bool changed = i != selected_;
    selected_ = i;
    setNeedsDisplay();
    // A momentary control sends ValueChanged even for the segment already selected, then clears
    // the selection so that no segment stays selected.
    if (changed || momentary_) sendActionsForControlEvents(UIControlEventValueChanged);
    if (momentary_) selected_ = UISegmentedControlNoSegment;
}

void UISegmentedControl::touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) {
    UIControl::touchesEnded(touches, event);
    if (touches.empty() || numberOfSegments() == 0 || !touches.front()->isTap()) return;
    CGPoint p = touches.front()->locationInView(this);
    if (!bounds().contains(p)) return;
    // Segments share the width equally: at width 240 with 3 segments each is 80 wide, so a tap at
    // x = 170 picks segment 170 / 80 = 2.
    userSelectSegment(static_cast<int>(p.x / (bounds().width() / numberOfSegments())));
}

void UISegmentedControl::describe(Dictionary& d) const {
    UIControl::describe(d);
    Array t;
    for (auto& s : titles_) t.push_back(s);
    d.set("segments", t);
    d.set("selectedSegmentIndex", selected_);
}

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(style == UIActivityIndicatorViewStyle::WhiteLarge ? CGRect(0, 0, 37, 37) : CGRect(0, 0, 20, 20)),
      style_(style) {
    setOpaque(false);
    // Starts hidden; startAnimating shows it.
    setHidden(true);
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
    setNeedsDisplay();
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    // With hidesWhenStopped false, the view stays visible after it stops.
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void UIActivityIndicatorView::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("style", static_cast<int>(style_));
    d.set("animating", animating_);
}

}  // namespace pv
