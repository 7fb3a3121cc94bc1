// What the phone's screen shows, drawn with Qt: the status bar and the
// application's visible windows, lowest window level first. The desktop
// window paints through it, and tests and benchmarks render it offscreen.
#pragma once

#include <QImage>
#include <QPainter>

#include <optional>
#include <string>

#include "ui/window/view_painter.h"

namespace pv {

class ScreenRenderer {
public:
    struct Options {
        // The time in the status bar ("14:05"); tests pass a fixed one.
        std::string clock;
    };

    // Draws the 320 x 480 point screen in the painter's current coordinates,
    // at a time on the main loop's clock (running animations show their
    // values of that moment) or, without one, in its final state.
    void render(QPainter& painter, const Options& options, std::optional<double> secondsNow = std::nullopt);
    // The screen as an image, scale pixels per point.
    QImage renderImage(const Options& options, double scale = 1, std::optional<double> secondsNow = std::nullopt);
    // Something on screen moves by itself: draw again soon.
    bool wantsAnimationFrames() const { return animating_; }

private:
    void renderStatusBar(QPainter& painter, const Options& options);

    ViewPainter painter_;
    bool animating_ = false;
};

}  // namespace pv
