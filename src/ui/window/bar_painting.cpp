// Navigation bars, toolbars and the tab bar.
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/toolbar.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"

namespace pv::paint {

namespace {

// A tint sets the bottom colour and a lighter top. Without a tint, any style other than Default
// uses a dark pair, at 80% opacity for BlackTranslucent. The Default style keeps the first pair.
void paintBarGradient(QPainter& p, const QRectF& r, UIBarStyle style, const std::optional<UIColor>& tint) {
    QColor top(0xb0, 0xbc, 0xcd), bottom(0x6d, 0x84, 0xa2);
    if (tint) {
        bottom = toQt(*tint);
        top = bottom.lighter(160);
    } else if (style != UIBarStyle::Default) {
        top = QColor(0x5a, 0x5a, 0x5a);
        bottom = QColor(0x0c, 0x0c, 0x0c);
        // The comma operator keeps both alpha changes under the single if.
        if (style == UIBarStyle::BlackTranslucent) top.setAlphaF(0.8f), bottom.setAlphaF(0.8f);
    }
    p.fillRect(r, verticalGradient(r, top, bottom));
    // A one-point highlight runs along the top edge; the next line draws a darker one-point line
    // along the bottom edge.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), top.lighter(115));
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), bottom.darker(150));
}

}  // namespace

void paintNavigationBar(Frame& f, UINavigationBar& bar) {
    paintBarGradient(f.p, boundsOf(bar), bar.barStyle(), bar.tintColor());
}

// Toolbars pass no tint, so only their style picks the colours.
void paintToolbar(Frame& f, UIToolbar& bar) { paintBarGradient(f.p, boundsOf(bar), bar.barStyle(), std::nullopt); }

void paintTabBar(Frame& f, UITabBar& bar) {
    // A gloss over the upper half of the black bar.
    const QRectF bounds = boundsOf(bar);
    // Only the upper half gets the gradient, and the lower half is left unpainted here. A
    // one-point grey line then marks the top edge.
    const QRectF upper(bounds.left(), bounds.top(), bounds.width(), bounds.height() / 2);
    f.p.fillRect(upper, verticalGradient(upper, QColor(0x40, 0x40, 0x40), QColor(0x1c, 0x1c, 0x1c)));
    f.p.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 1), QColor(0x55, 0x55, 0x55));
}

}  // namespace pv::paint
