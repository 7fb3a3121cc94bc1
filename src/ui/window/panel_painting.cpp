// Alerts and action sheets: the dimmed screen behind them and their panels.
#include <QPainterPath>

#include "ui/views/alert_view.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"

namespace pv::paint {

void paintPanel(Frame& f, UIModalPanel& panel) {
    QPainter& p = f.p;
    const QRectF bounds = boundsOf(panel);
    UIView* root = &panel;
    while (root->superview()) root = root->superview();
    if (root != &panel) {
        // The screen behind is dimmed and takes no touches (the panel is modal).
        const QRectF screen = toQt(panel.convertRectFromView(root->bounds(), root));
        p.save();
        p.setClipping(false);
        p.fillRect(screen, QColor(0, 0, 0, 100));
        p.restore();
    }
    if (dynamic_cast<UIActionSheet*>(&panel)) {
        p.fillRect(bounds, verticalGradient(bounds, QColor(0x46, 0x4c, 0x56, 235), QColor(0x10, 0x12, 0x16, 235)));
        p.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 1), QColor(0x9a, 0xa0, 0xa8));
        return;
    }
    const QRectF box = bounds.adjusted(1, 1, -1, -1);
    fillRoundedRect(p, box, 10, verticalGradient(box, QColor(0x1c, 0x2e, 0x6e, 235), QColor(0x0a, 0x14, 0x3c, 235)));
    // The gloss across the top.
    QRectF gloss(box.left() - box.width() * 0.25, box.top() - 40, box.width() * 1.5, 80);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, 10, 10);
    p.setClipPath(clip, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 36));
    p.drawEllipse(gloss);
    p.restore();
    strokeRoundedRect(p, bounds, 11, QColor(0xee, 0xee, 0xee), 2);
}

}  // namespace pv::paint
