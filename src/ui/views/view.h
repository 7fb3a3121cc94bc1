// The headless view: geometry, appearance, the subview tree, layout,
// recorded drawing, touches and a dump of its whole visible state as data.
// Views are shared objects: a parent owns its subviews; the parent link is a
// plain pointer cleared when the view leaves its parent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"
#include "ui/graphics/color.h"
#include "ui/graphics/geometry.h"
#include "ui/graphics/graphics_context.h"
#include "ui/views/responder.h"
#include "ui/views/touch.h"

namespace pv {

class UIWindow;
class UIViewController;
class UIView;
using UIViewPtr = std::shared_ptr<UIView>;

enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode {
    ScaleToFill = 0, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight
};

// The layer properties the screens use.
struct CALayer {
    double cornerRadius = 0;
    double borderWidth = 0;
    UIColor borderColor = UIColor::blackColor();
    bool masksToBounds = false;
};

class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(const CGRect& frame = {});
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    virtual std::string className() const { return "UIView"; }

    // Geometry.
    CGRect frame() const;
    virtual void setFrame(const CGRect& frame);
    const CGRect& bounds() const { return bounds_; }
    virtual void setBounds(const CGRect& bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint c);
    const CGAffineTransform& transform() const { return transform_; }
    void setTransform(const CGAffineTransform& t);

    // Appearance.
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    const std::optional<UIColor>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<UIColor> c);
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool c) { clips_ = c; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode m);
    CALayer& layer() { return layer_; }
    const CALayer& layer() const { return layer_; }

    // Behaviour.
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isMultipleTouchEnabled() const { return multiTouch_; }
    void setMultipleTouchEnabled(bool e) { multiTouch_ = e; }

    // Identity: an integer tag, a string id (outlet names, row properties)
    // and an accessibility label.
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::string& stringTag() const { return stringTag_; }
    void setStringTag(std::string s) { stringTag_ = std::move(s); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }

    // The tree.
    UIView* superview() const { return superview_; }
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }
    UIWindow* window() const;
    void addSubview(const UIViewPtr& view);
    void insertSubviewAtIndex(const UIViewPtr& view, std::size_t index);
    void insertSubviewBelowSubview(const UIViewPtr& view, const UIView* sibling);
    void insertSubviewAboveSubview(const UIViewPtr& view, const UIView* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    void exchangeSubviewAtIndex(std::size_t a, std::size_t b);
    bool isDescendantOfView(const UIView* view) const;
    UIView* viewWithTag(int tag);
    std::optional<std::size_t> indexOfSubview(const UIView* view) const;
    UIViewPtr sharedPtr() { return shared_from_this(); }

    // The controller whose view this is, if any.
    UIViewController* viewController() const { return controller_; }
    void setViewController(UIViewController* c) { controller_ = c; }

    // Layout: a pass runs on the main loop after setNeedsLayout, or at once
    // with layoutIfNeeded.
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();

    // Drawing: drawRect runs against a recording context.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    int displayCount() const { return displayCount_; }
    virtual void drawRect(const CGRect& rect);
    // Runs drawRect now and returns what it drew.
    Array recordDrawing();
    // Runs drawRect now into the context (a renderer's own).
    void drawInto(GraphicsContext& context);

    // Coordinates.
    CGPoint convertPointToView(CGPoint p, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint p, const UIView* view) const;
    CGRect convertRectToView(const CGRect& r, const UIView* view) const;
    CGRect convertRectFromView(const CGRect& r, const UIView* view) const;

    // Touches: hit testing and delivery.
    virtual UIView* hitTest(CGPoint point, const UIEvent* event);
    virtual bool pointInside(CGPoint point, const UIEvent* event) const;
    virtual void touchesBegan(const std::vector<UITouch*>& touches, UIEvent& event);
    virtual void touchesMoved(const std::vector<UITouch*>& touches, UIEvent& event);
    virtual void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event);
    virtual void touchesCancelled(const std::vector<UITouch*>& touches, UIEvent& event);

    // The visible state of the view and its subtree.
    Value dump();
    // True when neither this view nor an ancestor is hidden or transparent.
    bool isVisibleInTree() const;

protected:
    virtual void willMoveToSuperview(UIView*) {}
    virtual void didMoveToSuperview() {}
    // Before the view leaves its window (with a subtree removed), while
    // what it edits still takes the keys.
    virtual void willLeaveWindow() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView*) {}
    virtual void willRemoveSubview(UIView*) {}
    // Subclasses add their own visible state.
    virtual void describe(Dictionary& out) const;
    // Subclasses may leave internal subviews out of the dump (they describe
    // them in their own entries).
    virtual bool dumpsSubview(const UIView*) const { return true; }

private:
    void resizeSubviews(CGSize oldSize);
    void notifyMovedToWindow();
    void notifyLeavingWindow();
    void detach();

    CGRect bounds_;
    CGPoint center_;
    CGAffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    std::optional<UIColor> background_;
    bool clips_ = false;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    CALayer layer_;
    unsigned autoresizing_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool interaction_ = true;
    bool multiTouch_ = false;
    int tag_ = 0;
    std::string stringTag_;
    std::string accessibilityLabel_;
    UIView* superview_ = nullptr;
    std::vector<UIViewPtr> subviews_;
    UIViewController* controller_ = nullptr;
    bool needsLayout_ = true;
    bool layoutScheduled_ = false;
    bool inLayout_ = false;
    bool needsDisplay_ = true;
    int displayCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes a view and returns it as its own type.
template <class T, class... Args>
std::shared_ptr<T> makeView(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace pv
