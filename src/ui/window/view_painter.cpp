/*
 * Paints a view tree with a QPainter. paint lays out the root and builds a Frame holding the
 * painter, the image cache, the time and, while animations run, each view's presented values. It
 * sets render hints and walks the tree with paintTree. For each visible view, paintTree applies
 * presented or model geometry, opacity and clipping, then draws the background, the type's content
 * step, the view's own recorded drawing, its subviews, the overlay and the border, in that order,
 * inside one save/restore. Afterwards animating_ keeps whether anything moved, and the image cache
 * is pruned. The rounded-rectangle and gradient helpers serve the other painters.
 */
#include "ui/window/view_painter.h"

#include <QPainterPath>

#include "ui/graphics/graphics_context.h"
#include "ui/views/animation.h"
#include "ui/window/drawing_replay.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"

#if defined(__SANITIZE_THREAD__)
// Every program that draws with Qt links the race checker's rules for Qt
// (qt_race_rules.cpp).
extern "C" const char pvQtRaceRules;
// gnu::used keeps this pointer, and with it the reference to pvQtRaceRules, in the link.
[[gnu::used]] static const char* const kQtRaceRules = &pvQtRaceRules;
#endif

namespace pv {

void ViewPainter::paint(QPainter& painter, UIView& root, std::optional<double> secondsNow) {
    root.layoutIfNeeded();
    // Without a time the frame starts at 0 and not animating, so every view shows its final state.
    paint::Frame frame{painter, images_, secondsNow.value_or(0), false, {}};
    // Presented values are looked up only when a time is given and an animation runs.
    if (secondsNow && UIViewAnimation::isAnimating()) {
        frame.presented = paint::presentationsAt(*secondsNow);
        frame.animating = true;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    paint::paintTree(frame, root, true);
    painter.restore();
    // Read after the walk, since painters may set frame.animating while drawing.
    animating_ = frame.animating;
    images_.prune();
}

namespace paint {

QRectF boundsOf(const UIView& view) { return toQt(view.bounds()); }

void fillRoundedRect(QPainter& p, const QRectF& rect, double radius, const QBrush& brush) {
    // A radius of zero or less fills the plain rectangle.
    if (radius <= 0) {
        p.fillRect(rect, brush);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, brush);
}

void strokeRoundedRect(QPainter& p, const QRectF& rect, double radius, const QColor& color, double width) {
    p.save();
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    // The stroke lies inside the rectangle, as a layer's border does.
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // For width 2 and radius 8, the stroke's centre line is inset by 1 and its radius becomes 7,
    // so the outer edge meets the rectangle.
    const double r = std::max(0.0, radius - width / 2);
    if (r > 0) p.drawRoundedRect(inner, r, r);
    else p.drawRect(inner);
    p.restore();
}

QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

namespace {

// A pattern without an image, or a colour with no alpha, draws nothing. A pattern with a corner
// radius is clipped to the rounded bounds.
void paintBackground(Frame& f, UIView& view, const QRectF& bounds) {
    const auto& background = view.backgroundColor();
    if (!background) return;
    const double radius = view.layer().cornerRadius;
    if (background->isPattern()) {
        if (!background->patternImage()) return;
        f.p.save();
        if (radius > 0) {
            QPainterPath path;
            path.addRoundedRect(bounds, radius, radius);
            f.p.setClipPath(path, Qt::IntersectClip);
        }
        fillWithPattern(f.p, f.images, *background->patternImage(), bounds);
        f.p.restore();
        return;
    }
    if (background->alpha() <= 0) return;
    fillRoundedRect(f.p, bounds, radius, toQt(*background));
}

// Intersects with the clip already set, so a child can never draw outside its clipping ancestors.
void clipToBounds(Frame& f, UIView& view, const QRectF& bounds) {
    const double radius = view.layer().cornerRadius;
    if (radius > 0) {
        QPainterPath path;
        path.addRoundedRect(bounds, radius, radius);
        f.p.setClipPath(path, Qt::IntersectClip);
    } else {
        f.p.setClipRect(bounds, Qt::IntersectClip);
    }
}

}  // namespace

void paintTree(Frame& f, UIView& view, bool isRoot) {
    const Presentation* shown = nullptr;
    // Presented values apply only to views that have an entry this frame.
    if (!f.presented.empty()) {
        if (auto it = f.presented.find(&view); it != f.presented.end()) shown = &it->second;
    }
    const double alpha = shown && shown->alpha ? *shown->alpha : view.alpha();
    // A hidden view, or one under 0.01 alpha, skips its whole subtree.
    if (view.isHidden() || alpha < 0.01) return;
    QPainter& p = f.p;
    p.save();
    CGRect b = view.bounds();
    if (shown && shown->boundsOrigin) b.origin = *shown->boundsOrigin;
    const CGPoint center = shown && shown->center ? *shown->center : view.center();
    const CGAffineTransform transform = shown && shown->transform ? *shown->transform : view.transform();
    // A non-root view moves to its centre, applies its transform about that centre, then steps
    // back half its size so its frame's top-left sits at the origin; the root's bounds coordinates
    // are the painter's own.
    if (!isRoot) {
        p.translate(center.x, center.y);
        if (!transform.isIdentity()) p.setTransform(toQt(transform), true);
        p.translate(-b.width() / 2, -b.height() / 2);
    }
    // The bounds origin shifts the content, which is how a scrolled view shows another part of
    // itself.
    p.translate(-b.x(), -b.y());
    // Opacity multiplies down the tree.
    p.setOpacity(p.opacity() * alpha);
    const QRectF bounds = toQt(b);
    if (view.clipsToBounds() || view.layer().masksToBounds) clipToBounds(f, view, bounds);
    const PainterTable::Steps* steps = paintersByType().find(view);
    // The type's own clip narrows the bounds clip further.
    if (steps && steps->clip) steps->clip(f, view);

    paintBackground(f, view, bounds);
    if (steps && steps->content) steps->content(f, view);
    const bool drawSubviews = !steps || !steps->showsSubviews || steps->showsSubviews(view);

    // The view records its custom drawing into a GraphicsContext, which is replayed only when it
    // holds commands, under its own save/restore.
    GraphicsContext drawing;
    view.drawInto(drawing);
    if (!drawing.commands().empty()) {
        p.save();
        replay(p, drawing, f.images);
        p.restore();
    }

    if (drawSubviews) {
        // A copy: drawing may lay out, and layout may change the list.
        const std::vector<UIViewPtr> children = view.subviews();
        for (const UIViewPtr& child : children) paintTree(f, *child, false);
    }
    if (steps && steps->overlay) steps->overlay(f, view);
    // The border is stroked last, over subviews and overlay.
    if (view.layer().borderWidth > 0)
        strokeRoundedRect(p, bounds, view.layer().cornerRadius, toQt(view.layer().borderColor), view.layer().borderWidth);
    p.restore();
}

}  // namespace paint
}  // namespace pv
