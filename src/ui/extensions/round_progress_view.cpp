/*
 * Draws the determinate pie: a faint filled ring inset by its line width, then a white wedge whose
 * angle grows with progress.
 */
#include "ui/extensions/round_progress_view.h"

namespace pv {

PVRoundProgressView::PVRoundProgressView() : PVRoundProgressView(CGRect(0, 0, 37, 37)) {}

PVRoundProgressView::PVRoundProgressView(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void PVRoundProgressView::setProgress(double p) {
    progress_ = p;
    setNeedsDisplay();
}

void PVRoundProgressView::drawRect(const CGRect&) {
    GraphicsContext* c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGRect all = bounds();
    CGRect circle = CGRectInset(all, 2, 2);
    c->setFillColor(UIColor(1, 1, 1, 0.1));
    c->setStrokeColor(UIColor::whiteColor());
    c->setLineWidth(2);
    c->fillEllipseInRect(circle);
    c->strokeEllipseInRect(circle);
    CGPoint center{all.width() / 2, all.height() / 2};
    // The radius uses the width alone, minus the 2-point inset on each side: a 37-wide view gives
    // (37 - 4) / 2 = 16.5.
    double radius = (all.width() - 4) / 2;
    double start = -kPi / 2;
    // Angles start at the top (-π/2); progress 0.25 gives an end of 0, a quarter wedge.
    double end = progress_ * 2 * kPi + start;
    c->setFillColor(UIColor::whiteColor());
    c->beginPath();
    c->moveToPoint(center.x, center.y);
    c->addArc(center.x, center.y, radius, start, end, 0);
    c->closePath();
    c->fillPath();
}

void PVRoundProgressView::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("progress", progress_);
}

}  // namespace pv
