// Colour helpers: hue, saturation and value (HSV) arithmetic, and the
// per-tab colour scheme.
#pragma once

#include <optional>

#include "ui/graphics/color.h"

namespace pv {

// UIColor(TTCategory). Hue in degrees 0..360 (-1 when undefined, for black).
UIColor colorWithHue(double hue, double saturation, double value, double alpha);
UIColor multiplyHue(const UIColor& c, double hd, double sd, double vd);
UIColor addHue(const UIColor& c, double hd, double sd, double vd);
UIColor highlight(const UIColor& c);
UIColor shadow(const UIColor& c);
UIColor copyWithAlpha(const UIColor& c, double alpha);
double hue(const UIColor& c);
double saturation(const UIColor& c);
double value(const UIColor& c);

struct HSV {
    double h, s, v;
};
HSV RGBtoHSV(double r, double g, double b);
void HSVtoRGB(double h, double s, double v, double& r, double& g, double& b);

// UIColor(UIColorUtils). The two tab tables are empty until the scheme is
// set up; then tabs 0..4 have colours.
void setUpColorScheme();
std::optional<UIColor> navigationColorForTab(int tab);
std::optional<UIColor> cellColorForTab(int tab);
UIColor cellLabelColor();
UIColor conversationBackground();

}  // namespace pv
