// The frame a full-screen view gets for an interface orientation.
#pragma once

#include "core/screen.h"

namespace pv {

// Interface orientations as the platform numbers them.
inline constexpr int kInterfaceOrientationPortrait = 1;
inline constexpr int kInterfaceOrientationPortraitUpsideDown = 2;
inline constexpr int kInterfaceOrientationLandscapeRight = 3;
inline constexpr int kInterfaceOrientationLandscapeLeft = 4;

// The screen less the status bar with x at 0; width and height swapped for
// the two landscape orientations.
screen::Rect ApplicationFrame(int interfaceOrientation);

}  // namespace pv
