/*
 * Defines the colour factories, the dump form and equality. Named colours are plain RGBA values
 * built through one helper. A pattern colour is opaque black carrying a shared image. Equality
 * compares the four components and the pattern pointer, so two pattern colours are equal only when
 * they share the same image object.
 */
#include "ui/graphics/color.h"

#include <cmath>

#include "ui/graphics/image.h"

namespace pv {

namespace {
UIColor named(double r, double g, double b, double a) { return UIColor(r, g, b, a); }
// Rounds to three decimals so dumps stay stable, e.g. 1/3 is written as 0.333.
double rounded(double v) { return std::round(v * 1000.0) / 1000.0; }
}  // namespace

UIColor UIColor::colorWithPatternImage(std::shared_ptr<const UIImage> image) {
    UIColor c(0, 0, 0, 1);
    c.pattern_ = std::move(image);
    return c;
}

UIColor UIColor::blackColor() { return named(0, 0, 0, 1); }
UIColor UIColor::whiteColor() { return named(1, 1, 1, 1); }
UIColor UIColor::clearColor() { return named(0, 0, 0, 0); }
UIColor UIColor::grayColor() { return named(0.5, 0.5, 0.5, 1); }
UIColor UIColor::darkGrayColor() { return named(1.0 / 3, 1.0 / 3, 1.0 / 3, 1); }
UIColor UIColor::lightGrayColor() { return named(2.0 / 3, 2.0 / 3, 2.0 / 3, 1); }
UIColor UIColor::redColor() { return named(1, 0, 0, 1); }
UIColor UIColor::greenColor() { return named(0, 1, 0, 1); }
UIColor UIColor::blueColor() { return named(0, 0, 1, 1); }
UIColor UIColor::groupTableViewBackgroundColor() { return named(0.773, 0.8, 0.835, 1); }
UIColor UIColor::viewFlipsideBackgroundColor() { return named(0.122, 0.129, 0.141, 1); }

// The pattern and the RGB components are kept; only alpha changes.
UIColor UIColor::colorWithAlphaComponent(double alpha) const {
    UIColor c = *this;
    c.a_ = alpha;
    return c;
}

Value UIColor::toValue() const {
    Dictionary d;
    if (pattern_) {
        d.set("pattern", pattern_->name());
    } else {
        d.set("rgba", Array{rounded(r_), rounded(g_), rounded(b_), rounded(a_)});
    }
    return d;
}

bool UIColor::operator==(const UIColor& o) const {
    return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_ && pattern_ == o.pattern_;
}

}  // namespace pv
