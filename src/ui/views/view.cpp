/*
 * Keeps a view's geometry as bounds, center and transform, and derives the frame from them. Each
 * setter records the change for animation and asks for a screen update; a size change also resizes
 * autoresizing subviews and marks layout as needed. Subviews are ordered back to front, and hit
 * testing walks them from the front. Layout is deferred: setNeedsLayout posts at most one task per
 * view to the main run loop, and a shared alive flag keeps a destroyed view's task from running.
 * Points are converted between views through the root's coordinates.
 */
#include "ui/views/view.h"

#include <algorithm>

#include "core/run_loop.h"
#include "ui/views/animation.h"
#include "ui/views/screen_updates.h"
#include "ui/views/window.h"

namespace pv {

UIView::UIView(const CGRect& frame)
    : bounds_(0, 0, frame.width(), frame.height()), center_{frame.midX(), frame.midY()} {}

// Clearing the alive flag makes pending layout tasks do nothing; subviews kept alive by other
// owners lose their superview.
UIView::~UIView() {
    *alive_ = false;
    for (auto& s : subviews_) s->superview_ = nullptr;
}

CGRect UIView::frame() const {
    // The frame is the bounds rectangle centred on the origin, transformed, then moved to center:
    // bounds 100×40 at center (60, 30) with no transform gives (10, 10, 100, 40).
    CGRect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
    CGRect r = transform_.isIdentity() ? local : CGRectApplyAffineTransform(local, transform_);
    return CGRectOffset(r, center_.x, center_.y);
}

void UIView::setFrame(const CGRect& f) {
    CGRect old = frame();
    // With a transform, bounds size can differ from frame size, so both are compared.
    if (old == f && bounds_.size == f.size) return;
    CGSize oldSize = bounds_.size;
    UIViewAnimation::recordChange(this, "frame", toValue(old), toValue(f));
    screenNeedsUpdate();
    center_ = {f.midX(), f.midY()};
    // Under a transform only the center moves; the bounds size is kept.
    if (transform_.isIdentity()) bounds_.size = f.size;
    if (!(oldSize == bounds_.size)) {
        resizeSubviews(oldSize);
        setNeedsLayout();
        if (contentMode_ == UIViewContentMode::Redraw) setNeedsDisplay();
    }
}

void UIView::setBounds(const CGRect& b) {
    if (b == bounds_) return;
    UIViewAnimation::recordChange(this, "bounds", toValue(bounds_), toValue(b));
    screenNeedsUpdate();
    CGSize oldSize = bounds_.size;
    bounds_ = b;
    if (!(oldSize == b.size)) {
        resizeSubviews(oldSize);
        setNeedsLayout();
        if (contentMode_ == UIViewContentMode::Redraw) setNeedsDisplay();
    }
}

void UIView::setCenter(CGPoint c) {
    if (c == center_) return;
    UIViewAnimation::recordChange(this, "center", toValue(center_), toValue(c));
    screenNeedsUpdate();
    center_ = c;
}

void UIView::setTransform(const CGAffineTransform& t) {
    if (t == transform_) return;
    UIViewAnimation::recordChange(this, "transform", toValue(transform_), toValue(t));
    screenNeedsUpdate();
    transform_ = t;
}

void UIView::setAlpha(double a) {
    // Clamped before the comparison, so setting 1.5 on an opaque view changes nothing.
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    UIViewAnimation::recordChange(this, "alpha", alpha_, a);
    screenNeedsUpdate();
    alpha_ = a;
}

void UIView::setHidden(bool h) {
    if (h == hidden_) return;
    // Hiding records no animation change.
    hidden_ = h;
    screenNeedsUpdate();
}

void UIView::setBackgroundColor(std::optional<UIColor> c) {
    background_ = std::move(c);
    setNeedsDisplay();
}

void UIView::setContentMode(UIViewContentMode m) { contentMode_ = m; }

// Grows or shrinks the flexible parts of each subview by the change of this
// view's size, shared equally among them.
void UIView::resizeSubviews(CGSize oldSize) {
    if (!autoresizesSubviews_) return;
    double dw = bounds_.width() - oldSize.width, dh = bounds_.height() - oldSize.height;
    for (auto& s : subviews_) {
        // Each subview resizes by its own mask; a subview with no mask is left alone.
        unsigned m = s->autoresizing_;
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = s->frame();
        // The delta is split among the flexible parts, and only the margin before and the size
        // move; the share of the margin after is what is left over. dw = 30 with a flexible left
        // margin and width moves x by 15 and widens by 15, while a flexible right margin alone
        // moves nothing.
        auto share = [](double delta, bool a, bool b, bool c, double& left, double& size) {
            int parts = int(a) + int(b) + int(c);
            if (parts == 0) return;
            double each = delta / parts;
            if (a) left += each;
            if (b) size += each;
        };
        double x = f.x(), w = f.width(), y = f.y(), h = f.height();
        share(dw, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
              m & UIViewAutoresizingFlexibleRightMargin, x, w);
        share(dh, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
              m & UIViewAutoresizingFlexibleBottomMargin, y, h);
        // setFrame resizes that subview's own subviews in turn.
        s->setFrame(CGRect(x, y, w, h));
    }
}

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview_) v = v->superview_;
    // Null when the root is not a window.
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
}

void UIView::insertSubviewAtIndex(const UIViewPtr& view, std::size_t index) {
    if (!view || view.get() == this) return;
    // Holding a reference keeps the view alive while it is detached from its old parent.
    UIViewPtr keep = view;
    // Reordering within the same parent fires no callbacks; the index is shifted for the removed
    // slot. Moving A to 3 in [A, B, C]: old 0, index 2, giving [B, C, A].
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t old = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (index > old) --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    // The old window is read before the move so that window notifications fire only when the
    // window actually changes.
    UIWindow* oldWindow = view->window();
    view->willMoveToSuperview(this);
    if (view->superview_) view->detach();
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = this;
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (view->window() != oldWindow) view->notifyMovedToWindow();
    setNeedsLayout();
}

void UIView::addSubview(const UIViewPtr& view) {
    // Adding a view that is already a subview brings it to the front.
    if (view && view->superview_ == this) {
        bringSubviewToFront(view.get());
        return;
    }
    insertSubviewAtIndex(view, subviews_.size());
}

void UIView::insertSubviewBelowSubview(const UIViewPtr& view, const UIView* sibling) {
    auto i = indexOfSubview(sibling);
    // A sibling that is not found puts the view at the front.
    insertSubviewAtIndex(view, i ? *i : subviews_.size());
}

void UIView::insertSubviewAboveSubview(const UIViewPtr& view, const UIView* sibling) {
    auto i = indexOfSubview(sibling);
    insertSubviewAtIndex(view, i ? *i + 1 : subviews_.size());
}

void UIView::detach() {
    UIView* parent = superview_;
    parent->willRemoveSubview(this);
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [&](const UIViewPtr& p) { return p.get() == this; });
    // superview_ is cleared before the erase, which may drop the last reference; callers hold one
    // of their own.
    superview_ = nullptr;
    if (it != list.end()) list.erase(it);
    parent->setNeedsLayout();
}

void UIView::removeFromSuperview() {
    if (!superview_) return;
    // Keeps the view alive through detach.
    UIViewPtr keep = shared_from_this();
    bool hadWindow = window() != nullptr;
    // Leaving is announced while the tree is still whole.
    if (hadWindow) notifyLeavingWindow();
    // Whatever is being edited in the departing subtree stops taking keys.
    if (auto* editing = dynamic_cast<UIView*>(UIResponder::current());
        editing && (editing == this || (hadWindow && editing->isDescendantOfView(this))))
        editing->resignFirstResponder();
    // The callbacks run around detach in the order will, detach, did.
    willMoveToSuperview(nullptr);
    detach();
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
}

void UIView::notifyLeavingWindow() {
    willLeaveWindow();
    // Iterates over a copy, so callbacks that change subviews do not invalidate the loop.
    auto copy = subviews_;
    for (auto& s : copy) s->notifyLeavingWindow();
}

void UIView::notifyMovedToWindow() {
    didMoveToWindow();
    auto copy = subviews_;
    for (auto& s : copy) s->notifyMovedToWindow();
}

std::optional<std::size_t> UIView::indexOfSubview(const UIView* view) const {
    for (std::size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == view) return i;
    return std::nullopt;
}

void UIView::bringSubviewToFront(const UIView* view) {
    auto i = indexOfSubview(view);
    if (!i) return;
    UIViewPtr v = subviews_[*i];
    subviews_.erase(subviews_.begin() + *i);
    subviews_.push_back(v);
    screenNeedsUpdate();
}

void UIView::sendSubviewToBack(const UIView* view) {
    auto i = indexOfSubview(view);
    if (!i) return;
    UIViewPtr v = subviews_[*i];
    subviews_.erase(subviews_.begin() + *i);
    subviews_.insert(subviews_.begin(), v);
    screenNeedsUpdate();
}

void UIView::exchangeSubviewAtIndex(std::size_t a, std::size_t b) {
    // Out-of-range indices swap nothing but still ask for an update.
    if (a < subviews_.size() && b < subviews_.size()) std::swap(subviews_[a], subviews_[b]);
    screenNeedsUpdate();
}

bool UIView::isDescendantOfView(const UIView* view) const {
    // A view counts as its own descendant.
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

UIView* UIView::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (UIView* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

void UIView::setNeedsLayout() {
    // Changes a view makes to its own subviews while laying them out do not
    // ask for another pass.
    if (inLayout_) return;
    needsLayout_ = true;
    screenNeedsUpdate();
    // Off the main thread only the flag is set; a scheduled view does not post again.
    if (layoutScheduled_ || !RunLoop::isMainThread()) return;
    layoutScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, alive] {
        // The raw this is used only after the shared flag shows the view is still alive.
        if (alive.expired() || !*alive.lock()) return;
        // The flag is cleared before layout so that the layout can schedule again.
        layoutScheduled_ = false;
        layoutIfNeeded();
    });
}

void UIView::layoutIfNeeded() {
    // The flag is cleared before layoutSubviews, and inLayout_ keeps the view's own changes from
    // setting it again; subviews follow, iterated over a copy.
    if (needsLayout_) {
        needsLayout_ = false;
        inLayout_ = true;
        layoutSubviews();
        inLayout_ = false;
    }
    auto copy = subviews_;
    for (auto& s : copy) s->layoutIfNeeded();
}

// By default a view fits its current size.
CGSize UIView::sizeThatFits(CGSize) const { return bounds_.size; }

void UIView::sizeToFit() {
    CGSize s = sizeThatFits(bounds_.size);
    CGRect f = frame();
    // Keeps the origin and takes the fitted size.
    setFrame(CGRect(f.origin, s));
}

void UIView::setNeedsDisplay() {
    needsDisplay_ = true;
    screenNeedsUpdate();
}

void UIView::drawRect(const CGRect&) {}

Array UIView::recordDrawing() {
    GraphicsContext context;
    drawInto(context);
    return context.commands();
}

void UIView::drawInto(GraphicsContext& context) {
    UIGraphicsPushContext(&context);
    drawRect(bounds_);
    UIGraphicsPopContext();
    needsDisplay_ = false;
    ++displayCount_;
}

static CGPoint toWindow(const UIView* v, CGPoint p) {
    // Stops below the root, so root coordinates are its bounds coordinates. Each step takes the
    // point from bounds centre, transforms it and adds center: bounds (0, 0, 100, 40) at center
    // (60, 30) maps (0, 0) to (10, 10).
    for (; v && v->superview(); v = v->superview()) {
        CGRect b = v->bounds();
        CGPoint local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
        CGPoint t = v->transform().apply(local);
        p = {t.x + v->center().x, t.y + v->center().y};
    }
    return p;
}

static CGPoint fromWindow(const UIView* v, CGPoint p) {
    std::vector<const UIView*> chain;
    for (; v && v->superview(); v = v->superview()) chain.push_back(v);
    // Undoes the steps from the outermost view inward, with inverted transforms.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const UIView* w = *it;
        CGPoint local{p.x - w->center().x, p.y - w->center().y};
        CGPoint t = w->transform().inverted().apply(local);
        CGRect b = w->bounds();
        p = {t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2};
    }
    return p;
}

// Points of a root view (no superview) are its own bounds coordinates.
CGPoint UIView::convertPointToView(CGPoint p, const UIView* view) const {
    CGPoint w = superview_ ? toWindow(this, p) : p;
    return view ? fromWindow(view, w) : w;
}

CGPoint UIView::convertPointFromView(CGPoint p, const UIView* view) const {
    CGPoint w = view && view->superview() ? toWindow(view, p) : p;
    return fromWindow(this, w);
}

CGRect UIView::convertRectToView(const CGRect& r, const UIView* view) const {
    CGPoint o = convertPointToView(r.origin, view);
    CGPoint e = convertPointToView({r.maxX(), r.maxY()}, view);
    // Built from two corners with min and fabs, so a flipping transform still gives a positive
    // size.
    return {std::min(o.x, e.x), std::min(o.y, e.y), std::fabs(e.x - o.x), std::fabs(e.y - o.y)};
}

CGRect UIView::convertRectFromView(const CGRect& r, const UIView* view) const {
    CGPoint o = convertPointFromView(r.origin, view);
    CGPoint e = convertPointFromView({r.maxX(), r.maxY()}, view);
    return {std::min(o.x, e.x), std::min(o.y, e.y), std::fabs(e.x - o.x), std::fabs(e.y - o.y)};
}

bool UIView::pointInside(CGPoint p, const UIEvent*) const { return bounds_.contains(p); }

UIView* UIView::hitTest(CGPoint p, const UIEvent* event) {
    // Such a view and its whole subtree take no touches.
    if (hidden_ || !interaction_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    // The frontmost subview is tried first, and the first hit wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        UIView* s = it->get();
        CGPoint local = s->convertPointFromView(p, this);
        if (UIView* hit = s->hitTest(local, event)) return hit;
    }
    // Inside, with no subview hit, the view itself is hit.
    return this;
}

void UIView::touchesBegan(const std::vector<UITouch*>& t, UIEvent& e) {
    // By default touches travel up the superview chain.
    if (superview_) superview_->touchesBegan(t, e);
}
void UIView::touchesMoved(const std::vector<UITouch*>& t, UIEvent& e) {
    if (superview_) superview_->touchesMoved(t, e);
}
void UIView::touchesEnded(const std::vector<UITouch*>& t, UIEvent& e) {
    if (superview_) superview_->touchesEnded(t, e);
}
void UIView::touchesCancelled(const std::vector<UITouch*>& t, UIEvent& e) {
    if (superview_) superview_->touchesCancelled(t, e);
}

bool UIView::isVisibleInTree() const {
    // Any hidden or nearly transparent ancestor hides the view.
    for (const UIView* v = this; v; v = v->superview_)
        if (v->hidden_ || v->alpha_ < 0.01) return false;
    return true;
}

void UIView::describe(Dictionary& d) const {
    d.set("frame", toValue(frame()));
    // Only values that differ from the defaults are written.
    if (bounds_.origin.x != 0 || bounds_.origin.y != 0) d.set("boundsOrigin", toValue(bounds_.origin));
    if (!transform_.isIdentity()) d.set("transform", toValue(transform_));
    if (alpha_ != 1) d.set("alpha", alpha_);
    if (hidden_) d.set("hidden", true);
    if (background_) d.set("backgroundColor", background_->toValue());
    if (tag_) d.set("tag", tag_);
    if (!stringTag_.empty()) d.set("id", stringTag_);
    if (!accessibilityLabel_.empty()) d.set("accessibilityLabel", accessibilityLabel_);
    if (!interaction_) d.set("userInteractionEnabled", false);
    if (clips_) d.set("clipsToBounds", true);
    if (contentMode_ != UIViewContentMode::ScaleToFill) d.set("contentMode", static_cast<int>(contentMode_));
    if (autoresizing_) d.set("autoresizingMask", autoresizing_);
    if (layer_.cornerRadius || layer_.borderWidth || layer_.masksToBounds) {
        Dictionary l{{"cornerRadius", layer_.cornerRadius}, {"borderWidth", layer_.borderWidth}};
        if (layer_.borderWidth) l.set("borderColor", layer_.borderColor.toValue());
        if (layer_.masksToBounds) l.set("masksToBounds", true);
        d.set("layer", l);
    }
}

Value UIView::dump() {
    // Lays out first, so the dump shows current geometry.
    layoutIfNeeded();
    Dictionary d{{"class", className()}};
    describe(d);
    Array drawing = recordDrawing();
    if (!drawing.empty()) d.set("drawing", drawing);
    Array anims = UIViewAnimation::runningNamesFor(this);
    if (!anims.empty()) d.set("animations", anims);
    Array children;
    auto copy = subviews_;
    // dumpsSubview lets a subclass leave subviews out.
    for (auto& s : copy)
        if (dumpsSubview(s.get())) children.push_back(s->dump());
    if (!children.empty()) d.set("subviews", children);
    return d;
}

CGPoint UITouch::locationInView(const UIView* v) const {
    // A null view gives window coordinates.
    return v ? v->convertPointFromView(windowLocation, nullptr) : windowLocation;
}

CGPoint UITouch::previousLocationInView(const UIView* v) const {
    return v ? v->convertPointFromView(previousWindowLocation, nullptr) : previousWindowLocation;
}

std::vector<UITouch*> UIEvent::touchesForView(const UIView* v) const {
    std::vector<UITouch*> out;
    // Matches touches by the view they began in.
    for (UITouch* t : touches)
        if (t->view == v) out.push_back(t);
    return out;
}

}  // namespace pv
