/*
 * Gives a full-screen view's frame: the platform's application frame with width and height swapped
 * for landscape, x set to 0 and y kept.
 */
#include "foundation/extensions/application_frame.h"

#include <utility>

namespace pv {

screen::Rect ApplicationFrame(int interfaceOrientation) {
    screen::Rect frame = screen::applicationFrame();
    if (interfaceOrientation == kInterfaceOrientationLandscapeRight ||
        interfaceOrientation == kInterfaceOrientationLandscapeLeft)
        std::swap(frame.width, frame.height);
    frame.x = 0;
    return frame;
}

}  // namespace pv
