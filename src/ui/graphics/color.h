// A colour: red, green, blue and alpha from 0 to 1, or a pattern of an
// image (drawn tiled). Named colours carry their platform name for dumps.
#pragma once

#include <memory>
#include <string>

#include "core/value.h"

namespace pv {

class UIImage;

class UIColor {
public:
    UIColor() = default;
    UIColor(double r, double g, double b, double a = 1.0) : r_(r), g_(g), b_(b), a_(a) {}

    static UIColor colorWithRed(double r, double g, double b, double a) { return {r, g, b, a}; }
    static UIColor colorWithWhite(double white, double alpha) { return {white, white, white, alpha}; }
    static UIColor colorWithPatternImage(std::shared_ptr<const UIImage> image);

    static UIColor blackColor();
    static UIColor whiteColor();
    static UIColor clearColor();
    static UIColor grayColor();
    static UIColor darkGrayColor();
    static UIColor lightGrayColor();
    static UIColor redColor();
    static UIColor greenColor();
    static UIColor blueColor();
    static UIColor groupTableViewBackgroundColor();
    static UIColor viewFlipsideBackgroundColor();

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    const std::shared_ptr<const UIImage>& patternImage() const { return pattern_; }
    bool isPattern() const { return static_cast<bool>(pattern_); }

    UIColor colorWithAlphaComponent(double alpha) const;

    // {"rgba": [r, g, b, a]} or {"pattern": image name}.
    Value toValue() const;

    bool operator==(const UIColor& o) const;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
    std::shared_ptr<const UIImage> pattern_;
    std::string name_;
};

}  // namespace pv
