// The phone's main screen in points, until a display layer reports a real
// one: 320 x 480 in portrait, with a 20-point status bar on top.
#pragma once

namespace pv::screen {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

inline constexpr double kWidth = 320;
inline constexpr double kHeight = 480;
inline constexpr double kStatusBarHeight = 20;

inline constexpr Rect bounds() { return {0, 0, kWidth, kHeight}; }
// The screen less the status bar, in portrait.
inline constexpr Rect applicationFrame() { return {0, kStatusBarHeight, kWidth, kHeight - kStatusBarHeight}; }

}  // namespace pv::screen
