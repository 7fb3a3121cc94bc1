// The phone's screen: 320 x 480 points with a 20-point status bar on top;
// the application frame is the part below a shown status bar.
#pragma once

#include "platform/ui/graphics/geometry.h"

namespace pv {

inline constexpr double kScreenWidth = 320;
inline constexpr double kScreenHeight = 480;
inline constexpr double kStatusBarHeight = 20;

class UIScreen {
public:
    static UIScreen& mainScreen();
    CGRect bounds() const { return {0, 0, kScreenWidth, kScreenHeight}; }
    // Below the status bar unless the application hides it.
    CGRect applicationFrame() const;
    double scale() const { return 1.0; }
};

}  // namespace pv
