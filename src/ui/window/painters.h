// What the view painter shares with the drawing of each kind of view. Each
// function draws in the view's own coordinates (bounds), after the
// background and before the subviews unless it says otherwise.
#pragma once

#include <QPainter>

#include <optional>
#include <unordered_map>

#include "ui/views/view.h"
#include "ui/window/image_cache.h"

namespace pv::paint {

// What running animations show of a view at the moment of the frame.
struct Presentation {
    std::optional<double> alpha;
    std::optional<CGPoint> center;
    std::optional<CGPoint> boundsOrigin;  // the scrolled position; the size stays the view's
    std::optional<CGAffineTransform> transform;
};

struct Frame {
    QPainter& p;
    ImageCache& images;
    double now = 0;
    bool animating = false;
    std::unordered_map<const UIView*, Presentation> presented;
};

// The running animations' values at the time.
std::unordered_map<const UIView*, Presentation> presentationsAt(double now);

// Draws a view and its subtree.
void paintTree(Frame& f, UIView& view, bool isRoot);

// What a view shows besides its background; returns false when its
// subviews are not to be drawn (the content stands for them).
bool paintContent(Frame& f, UIView& view);
// What goes over the subviews (separators, section indexes).
void paintOverlay(Frame& f, UIView& view);

// One function per family of views; each answers whether it drew the view.
bool paintLabel(Frame& f, UIView& view);
bool paintImageView(Frame& f, UIView& view);
bool paintButton(Frame& f, UIView& view, bool& drawSubviews);
bool paintTextInput(Frame& f, UIView& view);
bool paintSwitchLike(Frame& f, UIView& view);
bool paintBar(Frame& f, UIView& view);
bool paintTabButton(Frame& f, UIView& view);
bool paintTable(Frame& f, UIView& view);
bool paintCell(Frame& f, UIView& view);
bool paintPanel(Frame& f, UIView& view);
void paintTableOverlay(Frame& f, UIView& view);
// Cells of grouped tables: later drawing stays inside the group's corners.
void clipCellToGroup(Frame& f, UIView& view);

// Helpers shared by the families.
QRectF boundsOf(const UIView& view);
// The nearest ancestor of the kind, or null.
template <class T>
T* ancestorOf(const UIView& view) {
    for (UIView* v = view.superview(); v; v = v->superview())
        if (auto* t = dynamic_cast<T*>(v)) return t;
    return nullptr;
}
void fillRoundedRect(QPainter& p, const QRectF& rect, double radius, const QBrush& brush);
void strokeRoundedRect(QPainter& p, const QRectF& rect, double radius, const QColor& color, double width);
QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom);

}  // namespace pv::paint
