/*
 * Screen singleton; with the status bar hidden the application frame equals the bounds, otherwise
 * it is the core's frame.
 */
#include "ui/services/screen.h"

#include "ui/services/application.h"

namespace pv {

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::applicationFrame() const {
    if (UIApplication::sharedApplication().isStatusBarHidden()) return bounds();
    return rectOf(screen::applicationFrame());
}

}  // namespace pv
