// Running animations as the window shows them: each animated property of a
// view at its value of the moment, between where it started and where the
// view layer already put it.
#include <cmath>

#include "ui/views/animation.h"
#include "ui/window/painters.h"

namespace pv::paint {

namespace {

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// Numbers or arrays of numbers, element by element.
std::vector<double> mix(const Value& from, const Value& to, double f) {
    std::vector<double> out;
    if (from.isArray() && to.isArray()) {
        const std::size_t n = std::min(from.array().size(), to.array().size());
        for (std::size_t i = 0; i < n; ++i) out.push_back(lerp(from[i].toDouble(), to[i].toDouble(), f));
    } else if (from.isNumber() && to.isNumber()) {
        out.push_back(lerp(from.toDouble(), to.toDouble(), f));
    }
    return out;
}

}  // namespace

std::unordered_map<const UIView*, Presentation> presentationsAt(double now) {
    std::unordered_map<const UIView*, Presentation> out;
    for (const PresentedChange& c : UIViewAnimation::presentedChanges(now)) {
        const std::vector<double> v = mix(c.from, c.to, c.fraction);
        Presentation& shown = out[c.view];
        if (c.key == "alpha" && v.size() == 1) {
            shown.alpha = v[0];
        } else if (c.key == "center" && v.size() == 2) {
            shown.center = CGPoint{v[0], v[1]};
        } else if (c.key == "frame" && v.size() == 4) {
            // Where the frame's centre goes; the size shown is the final one,
            // as the subviews were laid out for it.
            shown.center = CGPoint{v[0] + v[2] / 2, v[1] + v[3] / 2};
        } else if ((c.key == "bounds" && v.size() == 4) || (c.key == "contentOffset" && v.size() == 2)) {
            shown.boundsOrigin = CGPoint{v[0], v[1]};
        } else if (c.key == "transform" && v.size() == 6) {
            shown.transform = CGAffineTransform{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
    }
    // The views are keys only: an animated view may be gone already.
    return out;
}

}  // namespace pv::paint
