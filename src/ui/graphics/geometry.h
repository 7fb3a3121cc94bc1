// Points, sizes, rectangles, insets and affine transforms in points, with
// the platform's conventions (origin top left, y growing downwards).
#pragma once

#include <cmath>

#include "core/value.h"

namespace pv {

// Compared exactly, member by member, as are the other structs here.
struct CGPoint {
    double x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    CGRect() = default;
    CGRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    // Zero or negative width or height counts as empty, whatever the origin.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open: the min edges are inside and the max edges are not, so adjacent rectangles share
    // no point.
    bool contains(CGPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool operator==(const CGRect&) const = default;
};

struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline constexpr double kPi = 3.14159265358979323846;

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty); the default members form the identity.
struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static CGAffineTransform identity() { return {}; }
    static CGAffineTransform rotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        // Round away the tiny residues of quarter turns so states compare.
        auto clean = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : v; };
        // A quarter turn gives a = 0, b = 1, c = -1, d = 0 once the cosine residue is cleaned.
        return {clean(co), clean(s), clean(-s), clean(co), 0, 0};
    }
    static CGAffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static CGAffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    // this applied first, then other.
    CGAffineTransform concat(const CGAffineTransform& o) const {
        // Matrix product with this applied first. Example: translation(1,0).concat(scale(2,2))
        // sends (0,0) to (2,0).
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c,
                c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    // The scale is prepended: a point is scaled first and then mapped by this transform. rotated
    // and translated work the same way.
    CGAffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    CGAffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
    CGAffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    CGAffineTransform inverted() const;
    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The comparison is exact, so arithmetic residues make a transform non-identity; rotation()
    // clears them only for values below 1e-12.
    bool isIdentity() const { return *this == CGAffineTransform{}; }
    bool operator==(const CGAffineTransform&) const = default;
};

CGRect CGRectInset(const CGRect& r, double dx, double dy);
CGRect CGRectOffset(const CGRect& r, double dx, double dy);
CGRect CGRectIntegral(const CGRect& r);
CGRect CGRectIntersection(const CGRect& a, const CGRect& b);
CGRect CGRectUnion(const CGRect& a, const CGRect& b);
bool CGRectIntersectsRect(const CGRect& a, const CGRect& b);
CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& insets);
// The bounding box of the rectangle after the transform.
CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t);

// Readable forms for view dumps: [x, y, w, h], [x, y], [w, h].
Value toValue(const CGRect& r);
Value toValue(const CGPoint& p);
Value toValue(const CGSize& s);
Value toValue(const UIEdgeInsets& i);
Value toValue(const CGAffineTransform& t);

}  // namespace pv
