/*
 * Converts colours between RGB and hue/saturation/value, and derives lighter, darker or re-hued
 * colours by going to HSV, scaling or shifting the parts, and coming back through colorWithHue.
 * Every derived colour keeps the source alpha. A mutex guards two five-entry per-tab colour
 * tables, which stay empty until setUpColorScheme fills them. Until then, both tab lookups return
 * nullopt.
 */
#include "ui/extensions/color_utils.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace pv {

// Hue comes from which channel is largest. For (1, 0.5, 0): max 1, delta 1, r is max, so h = 0.5 ×
// 60 = 30, s = 1, v = 1.
HSV RGBtoHSV(double r, double g, double b) {
    double max = std::max({r, g, b}), min = std::min({r, g, b});
    HSV out{0, 0, max};
    double delta = max - min;
    // Black has no hue, so h is -1. It still converts back to black, because s is 0.
    if (max == 0) {
        out.s = 0;
        out.h = -1;
        return out;
    }
    out.s = delta / max;
    // Grey has hue 0 and saturation 0.
    if (delta == 0) {
        out.h = 0;
        return out;
    }
    if (r == max) out.h = (g - b) / delta;
    else if (g == max) out.h = 2 + (b - r) / delta;
    else out.h = 4 + (r - g) / delta;
    out.h *= 60;
    // Red-dominant colours with b above g come out negative. For (1, 0, 0.5): -0.5 × 60 = -30,
    // which becomes 330.
    if (out.h < 0) out.h += 360;
    return out;
}

// Inverse of RGBtoHSV. (30, 1, 1) gives h = 0.5, i = 0, f = 0.5, p = 0, q = t = 0.5, so case 0
// yields (1, 0.5, 0).
void HSVtoRGB(double h, double s, double v, double& r, double& g, double& b) {
    if (s == 0) {
        r = g = b = v;
        return;
    }
    h /= 60;
    int i = static_cast<int>(std::floor(h));
    double f = h - i;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // Folding i into 0..5 lets hues outside 0..360 wrap. h = -60 gives i = -1, which lands in the
    // default sector. h = 390 gives i = 6, which lands in sector 0.
    switch (((i % 6) + 6) % 6) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
}

UIColor colorWithHue(double h, double s, double v, double a) {
    double r, g, b;
    HSVtoRGB(h, s, v, r, g, b);
    return {r, g, b, a};
}

// Scales hue, saturation and value separately. Nothing here clamps, so a factor can push v above 1
// or the hue past 360.
UIColor multiplyHue(const UIColor& c, double hd, double sd, double vd) {
    HSV x = RGBtoHSV(c.red(), c.green(), c.blue());
    return colorWithHue(x.h * hd, x.s * sd, x.v * vd, c.alpha());
}

UIColor addHue(const UIColor& c, double hd, double sd, double vd) {
    HSV x = RGBtoHSV(c.red(), c.green(), c.blue());
    return colorWithHue(x.h + hd, x.s + sd, x.v + vd, c.alpha());
}

// Less saturated and 1.2 times brighter. With v already 1, the result has v 1.2.
UIColor highlight(const UIColor& c) { return multiplyHue(c, 1, 0.4, 1.2); }
UIColor shadow(const UIColor& c) { return multiplyHue(c, 1, 0.6, 0.6); }
UIColor copyWithAlpha(const UIColor& c, double alpha) { return {c.red(), c.green(), c.blue(), alpha}; }
double hue(const UIColor& c) { return RGBtoHSV(c.red(), c.green(), c.blue()).h; }
double saturation(const UIColor& c) { return RGBtoHSV(c.red(), c.green(), c.blue()).s; }
double value(const UIColor& c) { return RGBtoHSV(c.red(), c.green(), c.blue()).v; }

namespace {
std::mutex schemeMutex;
std::vector<UIColor> gNavigationBarColors;
std::vector<UIColor> gUnreadCellColors;
}  // namespace

// The check under the lock makes repeat calls do nothing, so the tables are filled once.
void setUpColorScheme() {
    std::lock_guard lock(schemeMutex);
    if (!gNavigationBarColors.empty()) return;
    gNavigationBarColors = {{0.341, 0.643, 0.859, 1}, {0.459, 0.663, 0.557, 1}, {0.686, 0.502, 0.447, 1},
                            {0.701, 0.447, 0.459, 1}, UIColor::whiteColor()};
    gUnreadCellColors = {{0.827, 1, 1, 1}, {0.827, 1, 0.820, 1}, {0.992, 0.878, 0.820, 1},
                         {0.988, 0.812, 0.820, 1}, {0.996, 0.929, 0.820, 1}};
}

std::optional<UIColor> navigationColorForTab(int tab) {
    std::lock_guard lock(schemeMutex);
    // Negative tabs, tabs past the five entries, and any tab before set-up all give nullopt.
    if (tab < 0 || tab >= static_cast<int>(gNavigationBarColors.size())) return std::nullopt;
    return gNavigationBarColors[tab];
}

std::optional<UIColor> cellColorForTab(int tab) {
    std::lock_guard lock(schemeMutex);
    if (tab < 0 || tab >= static_cast<int>(gUnreadCellColors.size())) return std::nullopt;
    return gUnreadCellColors[tab];
}

UIColor cellLabelColor() { return {0.195, 0.309, 0.520, 1}; }
UIColor conversationBackground() { return {0.859, 0.886, 0.929, 1}; }

}  // namespace pv
