/*
 * Holds the three state flags that combine into a bitmask, a list of target-actions and the touch
 * handlers that drive them. Each flag setter marks layout and display so that subclasses
 * re-resolve per-state content. Touch handlers look only at the first touch. They update the
 * highlight and inside flags, call the overridable tracking hooks and then send control events to
 * every target whose mask matches.
 */
#include "ui/views/control.h"

#include <algorithm>

namespace pv {

UIControl::UIControl(const CGRect& frame) : UIView(frame) { setOpaque(false); }

// All three setters mark both layout and display, because UIButton resolves its title and image by
// state in layoutSubviews.
void UIControl::setEnabled(bool e) {
    enabled_ = e;
    setNeedsLayout();
    setNeedsDisplay();
}

void UIControl::setSelected(bool s) {
    selected_ = s;
    setNeedsLayout();
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsLayout();
    setNeedsDisplay();
}

// Example: highlighted and selected together give 1 | 4 = 5. Adding disabled gives 7.
unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

int UIControl::addTarget(unsigned events, Action action) {
    // Ids start at 1 and only increase, so a removed id is never handed out again.
    int id = nextTarget_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void UIControl::removeTarget(int id) {
    // An unknown id leaves the list unchanged.
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.id == id; }),
                   targets_.end());
}

void UIControl::removeAllTargets() { targets_.clear(); }

unsigned UIControl::allControlEvents() const {
    unsigned e = 0;
    for (auto& t : targets_) e |= t.events;
    return e;
}

void UIControl::sendActionsForControlEvents(unsigned events, UIEvent* event) {
    // The strong reference keeps the control alive if an action removes it. The copy lets actions
    // add or remove targets without disturbing this pass, and targets removed during it still run.
    UIViewPtr keep = sharedPtr();
    auto copy = targets_;
    for (auto& t : copy)
        if (t.events & events) t.action(*this, event);
}

bool UIControl::isInside(CGPoint p) const {
    // The bounds grow by the slop on every side. Example: bounds 100x40 accept x from -70 to 170
    // and y from -70 to 110.
    CGRect area = CGRectInset(bounds(), -kTouchSlop, -kTouchSlop);
    return area.contains(p);
}

bool UIControl::isTapInside(const UITouch& touch) const {
    return touch.isTap() && isInside(touch.locationInView(this));
}

bool UIControl::beginTrackingWithTouch(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

void UIControl::touchesBegan(const std::vector<UITouch*>& touches, UIEvent& event) {
    // A disabled control ignores the touch entirely, and only the first touch is tracked.
    if (!enabled_ || touches.empty()) return;
    UITouch& t = *touches.front();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(t, &event);
    setHighlighted(true);
    // TouchDownRepeat is sent before TouchDown when the tap count exceeds 1.
    if (t.tapCount > 1) sendActionsForControlEvents(UIControlEventTouchDownRepeat, &event);
    sendActionsForControlEvents(UIControlEventTouchDown, &event);
}

void UIControl::touchesMoved(const std::vector<UITouch*>& touches, UIEvent& event) {
    if (!enabled_ || touches.empty()) return;
    UITouch& t = *touches.front();
    // The position counts as outside whenever touch.isTap() is false, whatever its location.
    bool inside = isTapInside(t);
    bool was = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    // Once a tracking hook returns false, continueTrackingWithTouch is not called again for this
    // touch.
    if (tracking_) tracking_ = continueTrackingWithTouch(t, &event);
    // Enter or Exit is sent only when the inside flag flips, and always before the DragInside or
    // DragOutside event that every move sends.
    if (inside != was) sendActionsForControlEvents(inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit, &event);
    sendActionsForControlEvents(inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside, &event);
}

void UIControl::touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) {
    if (touches.empty()) return;
    UITouch& t = *touches.front();
    bool inside = isTapInside(t);
    touchInside_ = inside;
    // Tracking and highlight are reset even when the control is disabled, so it never stays
    // highlighted; only the up action is suppressed.
    tracking_ = false;
    endTrackingWithTouch(&t, &event);
    setHighlighted(false);
    if (!enabled_) return;
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, &event);
}

// The cancel event is sent without checking enabled_.
void UIControl::touchesCancelled(const std::vector<UITouch*>&, UIEvent& event) {
    tracking_ = false;
    setHighlighted(false);
    cancelTrackingWithEvent(&event);
    sendActionsForControlEvents(UIControlEventTouchCancel, &event);
}

// Only values that differ from the defaults are written.
void UIControl::describe(Dictionary& d) const {
    UIView::describe(d);
    if (!enabled_) d.set("enabled", false);
    if (selected_) d.set("selected", true);
    if (highlighted_) d.set("highlighted", true);
}

}  // namespace pv
