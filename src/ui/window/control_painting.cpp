// Buttons in their states and types, switches, segmented controls and the
// busy indicator.
#include <QPainterPath>

#include <cmath>

#include "platform/services/system_strings.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/toolbar.h"
#include "ui/views/alert_view.h"
#include "ui/views/button.h"
#include "ui/views/switch.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"
#include "ui/window/text_painting.h"

namespace pv::paint {

namespace {

// The shared pressed-state blue, used by disclosure circles, panel buttons, rounded-rect buttons
// and selected segments.
const QColor kBlue(0x1a, 0x5f, 0xe0);

// The circle is always 22 points wide and centred in the bounds, whatever their size. A plus draws
// a cross, otherwise a right chevron is drawn. Pressing darkens the top of the gradient.
void paintDisclosureCircle(QPainter& p, const QRectF& bounds, bool plus, bool highlighted) {
    const double d = 22;
    const QRectF circle(bounds.center().x() - d / 2, bounds.center().y() - d / 2, d, d);
    p.save();
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(verticalGradient(circle, highlighted ? kBlue.darker(130) : QColor(0x4a, 0x8c, 0xf7), kBlue));
    p.drawEllipse(circle);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = circle.center();
    if (plus) {
        // Each arm reaches 5 points from the centre, which makes a 10-point cross.
        p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
    } else {
        // The chevron runs from 5 points above the centre to 5 below, with its tip 3 points right
        // of centre.
        const QPointF chevron[] = {{c.x() - 2, c.y() - 5}, {c.x() + 3, c.y()}, {c.x() - 2, c.y() + 5}};
        p.drawPolyline(chevron, 3);
    }
    p.restore();
}

void paintInfoCircle(QPainter& p, const QRectF& bounds, bool light) {
    const QColor c = light ? Qt::white : QColor(0x44, 0x44, 0x44);
    // The diameter is the shorter side minus 2. For an 18×18 button that gives d = 16, so the "i"
    // is bold at 16 × 0.7 = 11.2 points.
    const double d = std::min(bounds.width(), bounds.height()) - 2;
    const QRectF circle(bounds.center().x() - d / 2, bounds.center().y() - d / 2, d, d);
    p.save();
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    QFont font = fontFor(UIFont::boldSystemFontOfSize(d * 0.7));
    p.setFont(font);
    p.drawText(circle, Qt::AlignCenter, QStringLiteral("i"));
    p.restore();
}

// The bordered look of a bar button (and the pointed back button).
void paintBarButtonBezel(QPainter& p, const UIButton& button, const QRectF& bounds, const QColor& barColor) {
    // A button tagged "back" gets the pointed outline; any other gets a rounded rectangle with
    // 5-point corners.
    const bool back = button.stringTag() == "back";
    QColor top = barColor.lighter(115), bottom = barColor.darker(125);
    // Pressing darkens both ends of the gradient by the same factor, which keeps the bezel's
    // shading.
    if (button.isHighlighted()) top = top.darker(140), bottom = bottom.darker(140);
    QPainterPath path;
    // The half-point inset keeps the 1-point outline, which is centred on the path, inside the
    // bounds.
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    if (back) {
        const double tip = 10;
        // The point is 10 points long. The path goes from the left middle up to the top 10 points
        // in, rounds both right corners with 4-point curves, and comes back along the bottom.
        path.moveTo(r.left(), r.center().y());
        path.lineTo(r.left() + tip, r.top());
        path.lineTo(r.right() - 4, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + 4);
        path.lineTo(r.right(), r.bottom() - 4);
        path.quadTo(r.right(), r.bottom(), r.right() - 4, r.bottom());
        path.lineTo(r.left() + tip, r.bottom());
        path.closeSubpath();
    } else {
        path.addRoundedRect(r, 5, 5);
    }
    p.save();
    p.fillPath(path, verticalGradient(r, top, bottom));
    p.setPen(QPen(barColor.darker(200), 1));
    p.drawPath(path);
    p.restore();
}

// Only a navigation bar's tint is used. Toolbars are coloured by style alone, and any other parent
// gets the default bar colour.
QColor barColorOf(const UIView* bar) {
    if (auto* nav = dynamic_cast<const UINavigationBar*>(bar)) {
        if (nav->tintColor()) return toQt(*nav->tintColor());
        return nav->barStyle() == UIBarStyle::Default ? QColor(0x6d, 0x84, 0xa2) : QColor(0x30, 0x30, 0x30);
    }
    if (auto* tool = dynamic_cast<const UIToolbar*>(bar))
        return tool->barStyle() == UIBarStyle::Default ? QColor(0x6d, 0x84, 0xa2) : QColor(0x30, 0x30, 0x30);
    return QColor(0x6d, 0x84, 0xa2);
}

void paintPanelButton(QPainter& p, const UIButton& button, const QRectF& bounds, const UIModalPanel& panel) {
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const auto* sheet = dynamic_cast<const UIActionSheet*>(&panel);
    const bool inSheet = sheet != nullptr;
    // Alert buttons are translucent white. Sheet buttons are opaque light grey, recoloured by the
    // destructive and cancel indices.
    QColor top(255, 255, 255, 70), bottom(255, 255, 255, 25);
    if (sheet) {
        top = QColor(0xf4, 0xf4, 0xf4), bottom = QColor(0xd6, 0xd6, 0xd6);
        if (button.tag() == sheet->destructiveButtonIndex()) top = QColor(0xe8, 0x4a, 0x4a), bottom = QColor(0xb8, 0x10, 0x10);
        // Cancel is checked after destructive, so if both indices match the tag, the cancel
        // colours win.
        if (button.tag() == sheet->cancelButtonIndex()) top = QColor(0x5c, 0x62, 0x6c), bottom = QColor(0x2a, 0x2e, 0x34);
    }
    // Pressing overrides every case with the highlight blue.
    if (button.isHighlighted()) top = QColor(0x4a, 0x8c, 0xf7), bottom = kBlue;
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.save();
    p.fillPath(path, verticalGradient(r, top, bottom));
    // The outline is grey in a sheet and translucent white in an alert.
    p.setPen(QPen(inSheet ? QColor(0x60, 0x60, 0x60) : QColor(255, 255, 255, 150), 1));
    p.drawPath(path);
    p.restore();
}

}  // namespace

namespace {

// A tab button is one whose direct superview is a UITabBar.
bool inTabBar(const UIButton& button) { return dynamic_cast<const UITabBar*>(button.superview()) != nullptr; }

// Draws a tab item on its own, in this order: the selection backdrop, the icon fitted into a
// 30-point slot 3 points below the top, the title in a 13-point band ending 2 points above the
// bottom, and an optional badge.
void paintTabButton(Frame& f, UIButton& button) {
    QPainter& p = f.p;
    const QRectF bounds = boundsOf(button);
    const bool selected = button.isSelected();
    if (selected) fillRoundedRect(p, bounds.adjusted(2, 2, -2, -2), 4, QColor(255, 255, 255, 38));
    if (UIImagePtr image = button.imageForState(UIControlStateNormal)) {
        const QRectF slot(bounds.center().x() - 15, bounds.top() + 3, 30, 30);
        const QRectF target = placeInBounds(QSizeF(image->size().width, image->size().height), slot,
                                            UIViewContentMode::ScaleAspectFit);
        drawImage(p, f.images, *image, target);
        if (selected) {
            // The selected icon glows blue, as the phone tints it.
            p.save();
            // SourceAtop paints only where the icon already has pixels, so the icon's shape is
            // tinted and the empty parts of its slot are not.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(target, QColor(0x2a, 0x9a, 0xff, 150));
            p.restore();
        }
    }
    TextStyle style;
    style.font = UIFont::boldSystemFontOfSize(10);
    style.alignment = UITextAlignment::Center;
    style.color = selected ? QColor(Qt::white) : QColor(0x99, 0x99, 0x99);
    drawLine(p, button.titleForState(UIControlStateNormal).value_or(""),
             QRectF(bounds.left(), bounds.bottom() - 15, bounds.width(), 13), style);
    const std::string& label = button.accessibilityLabel();
    // The badge text comes from an accessibility label that starts with "badge:". rfind at
    // position 0 tests the prefix, and size > 6 requires text after it, so "badge:3" draws "3" and
    // a bare "badge:" draws nothing.
    if (label.rfind("badge:", 0) == 0 && label.size() > 6) {
        const QString badge = QString::fromStdString(label.substr(6));
        const QFont font = fontFor(UIFont::boldSystemFontOfSize(12));
        // The oval is at least 20 points wide, otherwise the text width plus 10. It starts 6
        // points right of centre, over the icon's right side.
        const double w = std::max(20.0, QFontMetricsF(font).horizontalAdvance(badge) + 10);
        const QRectF oval(bounds.center().x() + 6, bounds.top() + 1, w, 20);
        p.save();
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(verticalGradient(oval, QColor(0xf5, 0x4b, 0x4b), QColor(0xc8, 0x0c, 0x0c)));
        p.drawRoundedRect(oval, 10, 10);
        p.setFont(font);
        p.drawText(oval, Qt::AlignCenter, badge);
        p.restore();
    }
}

}  // namespace

// Returns false only for tab bar buttons, whose icon and title paintTabButton draws itself.
bool showsButtonSubviews(const UIButton& button) { return !inTabBar(button); }

// Draws in layers: the button type's own chrome, then a background image or the custom chrome for
// panels and bars, then the touch glow. Tab bar buttons take their own path and skip all of this.
void paintButton(Frame& f, UIButton& button) {
    if (inTabBar(button)) {
        paintTabButton(f, button);
        return;
    }
    QPainter& p = f.p;
    const QRectF bounds = boundsOf(button);
    // Disabled buttons fade with their title and image.
    if (!button.isEnabled()) p.setOpacity(p.opacity() * 0.5);
    switch (button.buttonType()) {
        case UIButtonType::RoundedRect:
            fillRoundedRect(p, bounds, 9, button.isHighlighted() ? QBrush(verticalGradient(bounds, QColor(0x4a, 0x8c, 0xf7), kBlue)) : QBrush(Qt::white));
            strokeRoundedRect(p, bounds, 9, QColor(0x8c, 0x8c, 0x8c), 1);
            break;
        case UIButtonType::DetailDisclosure: paintDisclosureCircle(p, bounds, false, button.isHighlighted()); break;
        case UIButtonType::ContactAdd: paintDisclosureCircle(p, bounds, true, button.isHighlighted()); break;
        case UIButtonType::InfoLight: paintInfoCircle(p, bounds, true); break;
        case UIButtonType::InfoDark: paintInfoCircle(p, bounds, false); break;
        // Custom buttons have no built-in chrome; the branches below give them their look.
        case UIButtonType::Custom: break;
    }
    const UIView* parent = button.superview();
    UIImagePtr background = button.currentBackgroundImage();
    if (background) {
        const QRectF rect = toQt(button.backgroundRectForBounds(button.bounds()));
        drawImage(p, f.images, *background, rect);
        // The background images are compared by pointer. If the highlighted state returns the same
        // image as normal, there is no separate highlight image, so a translucent black overlay
        // darkens the pressed button instead.
        const bool ownHighlight = button.backgroundImageForState(UIControlStateHighlighted) !=
                                  button.backgroundImageForState(UIControlStateNormal);
        if (button.isHighlighted() && !ownHighlight && button.adjustsImageWhenHighlighted())
            fillRoundedRect(p, rect, 6, QColor(0, 0, 0, 70));
    } else if (button.buttonType() == UIButtonType::Custom) {
        // Inside an alert or sheet, a custom button gets the panel look. On a navigation bar or
        // toolbar it gets a bar bezel, but only when it has no image. Anywhere else it gets
        // nothing.
        if (auto* panel = panelHolding(button)) {
            paintPanelButton(p, button, bounds, *panel);
        } else if ((dynamic_cast<const UINavigationBar*>(parent) || dynamic_cast<const UIToolbar*>(parent)) &&
                   !button.currentImage()) {
            paintBarButtonBezel(p, button, bounds, barColorOf(parent));
        }
    }
    if (button.showsTouchWhenHighlighted() && button.isHighlighted()) {
        // The glow's radius is half the shorter side, fading from mostly opaque white at the
        // centre to clear at the edge.
        QRadialGradient glow(bounds.center(), std::min(bounds.width(), bounds.height()) / 2);
        glow.setColorAt(0, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(bounds, glow);
    }
}

// The track is coloured by state. The ON or OFF text fills the part the knob does not cover, and
// the 40-point knob is drawn last, at the right when on and the left when off. For a 94-point
// switch, r is 93 wide and the text area 53.
void paintSwitch(Frame& f, UISwitch& s) {
    QPainter& p = f.p;
    if (!s.isEnabled()) p.setOpacity(p.opacity() * 0.5);
    const QRectF bounds = boundsOf(s);
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = s.isOn();
    fillRoundedRect(p, r, 6, on ? QBrush(verticalGradient(r, QColor(0x2d, 0x7c, 0xf2), QColor(0x5f, 0x9e, 0xf8)))
                                : QBrush(verticalGradient(r, QColor(0xe0, 0xe0, 0xe0), Qt::white)));
    strokeRoundedRect(p, bounds, 6, QColor(0x8c, 0x8c, 0x8c), 1);
    const double knobW = 40;
    const QRectF knob = on ? QRectF(r.right() - knobW, r.top(), knobW, r.height()) : QRectF(r.left(), r.top(), knobW, r.height());
    const QRectF text = on ? QRectF(r.left(), r.top(), r.width() - knobW, r.height())
                           : QRectF(r.left() + knobW, r.top(), r.width() - knobW, r.height());
    TextStyle style;
    style.font = UIFont::boldSystemFontOfSize(16);
    style.alignment = UITextAlignment::Center;
    style.color = on ? QColor(Qt::white) : QColor(0x7a, 0x7a, 0x7a);
    // The text comes from localizedSystemString with the keys "ON" and "OFF".
    drawLine(p, localizedSystemString(on ? "ON" : "OFF"), text, style);
    fillRoundedRect(p, knob, 6, verticalGradient(knob, QColor(0xfc, 0xfc, 0xfc), QColor(0xd0, 0xd0, 0xd0)));
    strokeRoundedRect(p, knob, 6, QColor(0x8c, 0x8c, 0x8c), 1);
}

void paintSegments(Frame& f, UISegmentedControl& control) {
    QPainter& p = f.p;
    if (!control.isEnabled()) p.setOpacity(p.opacity() * 0.5);
    const QRectF bounds = boundsOf(control);
    const int n = control.numberOfSegments();
    // Returns before the width is divided by n, so zero segments never divide by zero.
    if (n <= 0) return;
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(r, 8, 8);
    p.save();
    // Clipping to the rounded outline gives the square segment fills rounded outer ends.
    p.setClipPath(outline, Qt::IntersectClip);
    // Segments share the width equally: three segments across 300 points are 100 each.
    const double w = r.width() / n;
    for (int i = 0; i < n; ++i) {
        const QRectF seg(r.left() + i * w, r.top(), w, r.height());
        const bool selected = i == control.selectedSegmentIndex();
        p.fillRect(seg, selected ? verticalGradient(seg, QColor(0x4a, 0x8c, 0xf7), kBlue)
                                 : verticalGradient(seg, Qt::white, QColor(0xdc, 0xdc, 0xdc)));
        // Every segment after the first gets a one-point divider on its left edge.
        if (i > 0) p.fillRect(QRectF(seg.left(), seg.top(), 1, seg.height()), QColor(0x8c, 0x8c, 0x8c));
        TextStyle style;
        style.font = UIFont::boldSystemFontOfSize(13);
        style.alignment = UITextAlignment::Center;
        style.color = selected ? QColor(Qt::white) : QColor(0x4c, 0x56, 0x6c);
        drawLine(p, control.titleForSegmentAtIndex(i), seg.adjusted(4, 0, -4, 0), style);
    }
    // The clip is dropped before the outline is stroked, so the whole stroke width shows.
    p.restore();
    p.save();
    p.setPen(QPen(QColor(0x8c, 0x8c, 0x8c), 1));
    p.drawPath(outline);
    p.restore();
}

void paintSpinner(Frame& f, UIActivityIndicatorView& spinner) {
    QPainter& p = f.p;
    const QRectF bounds = boundsOf(spinner);
    const bool large = spinner.activityIndicatorViewStyle() == UIActivityIndicatorViewStyle::WhiteLarge;
    const QColor colour = spinner.activityIndicatorViewStyle() == UIActivityIndicatorViewStyle::Gray
                              ? QColor(0x7a, 0x7a, 0x7a) : QColor(Qt::white);
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    // The phase moves 12 steps for each second of f.now and wraps at 12. At now = 2.25, floor(27)
    // % 12 = 3. A spinner that is not animating stays at step 0.
    const int step = spinner.isAnimating() ? static_cast<int>(std::floor(f.now * 12)) % 12 : 0;
    // Marks the frame as animating while the spinner runs.
    if (spinner.isAnimating()) f.animating = true;
    p.save();
    p.translate(bounds.center());
    for (int i = 0; i < 12; ++i) {
        QColor c = colour;
        // Alpha runs from 0.25 to 1. At step 3, spoke 2 gives (2 − 3 + 12) % 12 = 11, which is
        // fully opaque. Spoke 3 gives 0, the faintest at 0.25.
        c.setAlphaF(static_cast<float>(0.25 + 0.75 * ((i - step + 12) % 12) / 11.0));
        p.setPen(QPen(c, large ? 3.5 : 2, Qt::SolidLine, Qt::RoundCap));
        // Spokes are 30 degrees apart, starting at −90°. With y pointing down, that first spoke
        // points straight up.
        const double a = (i * 30 - 90) * kPi / 180;
        // Each spoke runs from half the radius out to 95% of it.
        p.drawLine(QPointF(std::cos(a) * radius * 0.5, std::sin(a) * radius * 0.5),
                   QPointF(std::cos(a) * radius * 0.95, std::sin(a) * radius * 0.95));
    }
    p.restore();
}

}  // namespace pv::paint
