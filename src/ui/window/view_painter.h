// Draws a headless view tree with a Qt painter: frames and transforms,
// alpha, clipping, backgrounds, borders and corner radii, what each kind of
// view shows (text, images, controls in their states, bars, tables, alerts)
// and whatever views draw for themselves. It reads the tree and changes
// nothing in it but laying out what asks for layout.
#pragma once

#include <QPainter>

#include <optional>

#include "ui/views/view.h"
#include "ui/window/image_cache.h"

namespace pv {

class ViewPainter {
public:
    // Draws the view (a root: its own bounds coordinates are the painter's)
    // and its visible subtree. At a time (seconds on the main loop's clock)
    // running animations show their values of that moment and spinners
    // turn; without one, everything shows its final state.
    void paint(QPainter& painter, UIView& root, std::optional<double> secondsNow = std::nullopt);
    // True when the last paint showed something that moves by itself (a
    // running animation, a spinning indicator), so the caller draws again soon.
    bool wantsAnimationFrames() const { return animating_; }
    paint::ImageCache& images() { return images_; }

private:
    paint::ImageCache images_;
    bool animating_ = false;
};

}  // namespace pv
