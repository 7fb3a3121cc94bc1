#include "ui/views/touch_reach.h"

#include <vector>

#include "ui/views/scroll_view.h"
#include "ui/views/view.h"

namespace pv {

namespace {

// Strips thinner than this are the rounding left over from converted
// frames, not a place where a pointer lands.
constexpr double kSliver = 1e-6;

// Rectangles in the root's coordinates that do not overlap.
using Region = std::vector<CGRect>;

bool isSliver(const CGRect& r) { return r.width() < kSliver || r.height() < kSliver; }

Region clipped(const Region& region, const CGRect& to) {
    Region inside;
    for (const CGRect& r : region)
        if (const CGRect part = CGRectIntersection(r, to); !isSliver(part)) inside.push_back(part);
    return inside;
}

// The region less the rectangle: each piece it overlaps leaves up to four,
// the bands above and below the overlap and the two beside it.
Region without(const Region& region, const CGRect& cut) {
    Region left;
    for (const CGRect& r : region) {
        const CGRect overlap = CGRectIntersection(r, cut);
        if (overlap.isEmpty()) {
            left.push_back(r);
            continue;
        }
        const CGRect bands[] = {
            {r.minX(), r.minY(), r.width(), overlap.minY() - r.minY()},
            {r.minX(), overlap.maxY(), r.width(), r.maxY() - overlap.maxY()},
            {r.minX(), overlap.minY(), overlap.minX() - r.minX(), overlap.height()},
            {overlap.maxX(), overlap.minY(), r.maxX() - overlap.maxX(), overlap.height()},
        };
        for (const CGRect& band : bands)
            if (!isSliver(band)) left.push_back(band);
    }
    return left;
}

// Hit testing passes over such a view, and everything in it.
bool answersHitTests(const UIView& v) { return !v.isHidden() && v.alpha() >= 0.01 && v.isUserInteractionEnabled(); }

CGRect areaInRoot(const UIView& v) { return v.convertRectToView(v.bounds(), nullptr); }

}  // namespace

// Bounded and exact: hit testing gives a point to the first later sibling
// whose frame holds it, at each level from the root down, so the points
// that reach the view are its visible rectangle less those frames; that
// region is a few rectangles, not a grid of samples. The transforms views
// carry (scales and quarter turns) keep frames upright, so the rectangles
// are the points themselves. Hit testing has the last word: the centre of
// each piece left is hit tested, so a view with its own hit test is judged
// by what it answers.
bool touchCouldReach(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview())
        if (!answersHitTests(*v)) return false;
    const UIView* target = &view;  // a hit anywhere in it counts
    CGRect visible = areaInRoot(view);
    if (isSliver(visible)) return false;
    Region region{visible};
    const UIView* node = &view;
    for (const UIView* parent = node->superview(); parent; node = parent, parent = parent->superview()) {
        const CGRect parentArea = areaInRoot(*parent);
        visible = CGRectIntersection(visible, parentArea);
        if (isSliver(visible)) {
            if (!dynamic_cast<const UIScrollView*>(parent) || isSliver(parentArea)) return false;
            // Scrolled away: reached as the list it would be scrolled back into is.
            target = parent;
            visible = parentArea;
            region = {parentArea};
            continue;
        }
        region = clipped(region, parentArea);
        bool later = false;
        for (const UIViewPtr& sibling : parent->subviews()) {
            if (sibling.get() == node) later = true;
            else if (later && answersHitTests(*sibling)) region = without(region, areaInRoot(*sibling));
        }
        if (region.empty()) return false;
    }
    // Hit testing only reads the tree, though it is not declared const.
    auto& root = const_cast<UIView&>(*node);
    for (const CGRect& piece : region) {
        const UIView* hit = root.hitTest({piece.midX(), piece.midY()}, nullptr);
        if (hit && hit->isDescendantOfView(target)) return true;
    }
    return false;
}

}  // namespace pv
