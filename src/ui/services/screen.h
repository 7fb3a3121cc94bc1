// The phone's screen as the view layer sees it. Its figures (320 x 480
// points, a 20-point status bar) are the platform core's; the application
// frame is the part below a shown status bar.
#pragma once

#include "core/screen.h"
#include "ui/graphics/geometry.h"

namespace pv {

inline constexpr double kScreenWidth = screen::kWidth;
inline constexpr double kScreenHeight = screen::kHeight;
inline constexpr double kStatusBarHeight = screen::kStatusBarHeight;

class UIScreen {
public:
    static UIScreen& mainScreen();
    CGRect bounds() const { return rectOf(screen::bounds()); }
    // Below the status bar unless the application hides it.
    CGRect applicationFrame() const;
    double scale() const { return 1.0; }

private:
    static CGRect rectOf(const screen::Rect& r) { return {r.x, r.y, r.width, r.height}; }
};

}  // namespace pv
