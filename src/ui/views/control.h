// A control: enabled, selected and highlighted states, touch tracking, and
// target-actions for its events.
#pragma once

#include <functional>
#include <vector>

#include "ui/views/view.h"

namespace pv {

// These are bit flags tested with &. AllTouchEvents covers bits 0 to 11 and AllEditingEvents bits
// 16 to 19.
enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDownRepeat = 1 << 1,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17,
    UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19,
    UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEditingEvents = 0x000F0000,
    UIControlEventAllEvents = 0xFFFFFFFF,
};

// Normal is 0 and the others are bits. state() ORs them together, and per-state maps use Normal as
// the final fallback.
enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

// In UIButton layout, Fill places content like Top and Left do.
enum class UIControlContentVerticalAlignment { Center = 0, Top, Bottom, Fill };
enum class UIControlContentHorizontalAlignment { Center = 0, Left, Right, Fill };

// Control base class whose subclasses customise behaviour through the tracking hooks and read
// state() to pick content.
class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl& sender, UIEvent* event)>;

    explicit UIControl(const CGRect& frame = {});
    std::string className() const override { return "UIControl"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    // Bitmask built from the highlighted, disabled and selected flags.
    unsigned state() const;
    // Set from beginTrackingWithTouch, cleared when a hook returns false, and always cleared on
    // end or cancel.
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }

    // Returns an id for removeTarget.
    int addTarget(unsigned events, Action action);
    void removeTarget(int id);
    void removeAllTargets();
    unsigned allControlEvents() const;
    // Calls every target whose mask shares at least one bit with events, in the order they were
    // added.
    void sendActionsForControlEvents(unsigned events, UIEvent* event = nullptr);

    // The default returns true. Returning false here or from continueTrackingWithTouch stops
    // further continue calls for the touch.
    virtual bool beginTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual bool continueTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);

    void touchesBegan(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesMoved(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesCancelled(const std::vector<UITouch*>& touches, UIEvent& event) override;

protected:
    void describe(Dictionary& out) const override;
    // Distance beyond the bounds within which a touch still counts as inside.
    static constexpr double kTouchSlop = 70;
    // Tests a point in the control's own coordinates against the bounds widened by kTouchSlop.
    bool isInside(CGPoint p) const;
    // Inside, and no drag: a release here is a tap on the control.
    bool isTapInside(const UITouch& touch) const;

private:
    struct Target {
        int id;
        unsigned events;
        Action action;
    };
    // Kept in addTarget order, which is the order actions fire in.
    std::vector<Target> targets_;
    int nextTarget_ = 1;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    // touchInside_ is set true on touch down, and tracking_ holds the last hook result for the
    // current touch.
    bool tracking_ = false, touchInside_ = false;
    UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignment::Center;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignment::Center;
};

}  // namespace pv
