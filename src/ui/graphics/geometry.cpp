/*
 * Implements rectangle arithmetic, transform inversion and the array forms used in dumps. Each
 * function builds a fresh value, and none clamps negative sizes. The only exception is
 * intersection, which collapses to the default empty rectangle when its inputs don't overlap.
 */
#include "ui/graphics/geometry.h"

#include <algorithm>

namespace pv {

CGAffineTransform CGAffineTransform::inverted() const {
    double det = a * d - b * c;
    // A singular transform has no inverse, so it is returned unchanged rather than failing.
    if (det == 0) return *this;
    // Inverts the 2×2 part by its adjugate and maps the translation back. Example: {2,0,0,2,10,0}
    // inverts to a = d = 0.5 and tx = -5.
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

CGRect CGRectInset(const CGRect& r, double dx, double dy) {
    return {r.x() + dx, r.y() + dy, r.width() - 2 * dx, r.height() - 2 * dy};
}

CGRect CGRectOffset(const CGRect& r, double dx, double dy) {
    return {r.x() + dx, r.y() + dy, r.width(), r.height()};
}

CGRect CGRectIntegral(const CGRect& r) {
    // Rounds outward so the result covers every pixel the input touches: x 0.5 with width 1
    // becomes x 0 with width 2.
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Touching or disjoint rectangles give the default empty rectangle at the origin.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
    // An empty rectangle contributes nothing, so its origin doesn't stretch the union.
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) { return !CGRectIntersection(a, b).isEmpty(); }

CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& i) {
    return {r.x() + i.left, r.y() + i.top, r.width() - i.left - i.right, r.height() - i.top - i.bottom};
}

CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t) {
    CGPoint p[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}),
                    t.apply({r.minX(), r.maxY()}), t.apply({r.maxX(), r.maxY()})};
    // Takes the bounding box of the four transformed corners; under a rotation it is larger than
    // the rotated rectangle itself.
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Value toValue(const CGRect& r) { return Array{r.x(), r.y(), r.width(), r.height()}; }
Value toValue(const CGPoint& p) { return Array{p.x, p.y}; }
Value toValue(const CGSize& s) { return Array{s.width, s.height}; }
Value toValue(const UIEdgeInsets& i) { return Array{i.top, i.left, i.bottom, i.right}; }
Value toValue(const CGAffineTransform& t) { return Array{t.a, t.b, t.c, t.d, t.tx, t.ty}; }

}  // namespace pv
