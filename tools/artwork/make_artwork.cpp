// Draws the phone's artwork: every image named in resources/image-sizes.txt,
// at the size given there, as resources/<name>. Run by hand from the top of
// the tree (see README.md); its output is committed.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

const QString kFont = QStringLiteral("WenQuanYi Micro Hei");

// Turns a pixel size into a font of the fixed family: the size is rounded to the nearest whole
// pixel (11.4 gives 11, 11.5 gives 12), and hinting is switched off so the glyph outlines keep
// their shape instead of snapping to the pixel grid.
QFont font(double px, bool bold = false) {
    QFont f(kFont);
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The gradient runs down r's left edge, so colour changes only vertically; with Qt's default pad
// spread, anything painted above or below r gets the end colours.
QLinearGradient vertical(const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// Draws the body, then a gloss over its upper half, then the border last so it lies on top of both
// fills. The half-pixel inset keeps the centre of the 1-pixel border inside r. The gloss gradient
// spans all of r, so over the gloss itself the white's alpha falls from 90 at the top to about 55
// at its lower edge. The painter keeps the border pen afterwards.
void roundedButton(QPainter& p, const QRectF& r, double radius, QColor top, QColor bottom, QColor border) {
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, vertical(r, top, bottom));
    // The gloss on the upper half.
    QPainterPath gloss;
    gloss.addRoundedRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, r.height() / 2), radius - 1, radius - 1);
    p.fillPath(gloss, vertical(r, QColor(255, 255, 255, 90), QColor(255, 255, 255, 20)));
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

// ---- glyphs (white shapes on transparent) ----

void handset(QPainter& p, const QRectF& r, QColor c, double angle) {
    // The save and restore bracket the translate and rotate, so the caller's coordinates come back
    // unchanged.
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    // s is half the shorter side, and the farthest point of the outline is about 0.93 s from the
    // centre, so the handset stays inside r at any angle: 0 gives the upright shape, and 135 gives
    // the turned one used for decline.
    const double s = std::min(r.width(), r.height()) / 2;
    QPainterPath path;
    path.moveTo(-s * 0.9, -s * 0.15);
    path.cubicTo(-s * 0.5, -s * 0.75, s * 0.5, -s * 0.75, s * 0.9, -s * 0.15);
    path.lineTo(s * 0.9, s * 0.25);
    path.lineTo(s * 0.45, s * 0.3);
    path.lineTo(s * 0.4, s * 0.05);
    path.cubicTo(s * 0.15, -s * 0.05, -s * 0.15, -s * 0.05, -s * 0.4, s * 0.05);
    path.lineTo(-s * 0.45, s * 0.3);
    path.lineTo(-s * 0.9, s * 0.25);
    path.closeSubpath();
    p.fillPath(path, c);
    p.restore();
}

void microphone(QPainter& p, const QRectF& r, QColor c, bool struck) {
    // Only r's width is used, for heights too, so the glyph assumes a square r. The arc angles are
    // in sixteenths of a degree: starting at 180 with a span of 180 draws the cradle's lower half.
    // The pen and brush stay changed for the caller.
    const double s = r.width();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.center().x() - s * 0.12, r.top() + s * 0.12, s * 0.24, s * 0.42), s * 0.12, s * 0.12);
    p.setPen(QPen(c, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.center().x() - s * 0.22, r.top() + s * 0.2, s * 0.44, s * 0.46), 180 * 16, 180 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + s * 0.66), QPointF(r.center().x(), r.top() + s * 0.82));
    p.drawLine(QPointF(r.center().x() - s * 0.14, r.top() + s * 0.84), QPointF(r.center().x() + s * 0.14, r.top() + s * 0.84));
    if (struck) p.drawLine(QPointF(r.left() + s * 0.2, r.top() + s * 0.15), QPointF(r.right() - s * 0.2, r.bottom() - s * 0.12));
}

void speaker(QPainter& p, const QRectF& r, QColor c) {
    const double s = r.width();
    QPainterPath body;
    body.moveTo(r.left() + s * 0.15, r.top() + s * 0.38);
    body.lineTo(r.left() + s * 0.32, r.top() + s * 0.38);
    body.lineTo(r.left() + s * 0.52, r.top() + s * 0.18);
    body.lineTo(r.left() + s * 0.52, r.top() + s * 0.82);
    body.lineTo(r.left() + s * 0.32, r.top() + s * 0.62);
    body.lineTo(r.left() + s * 0.15, r.top() + s * 0.62);
    body.closeSubpath();
    p.fillPath(body, c);
    p.setPen(QPen(c, s * 0.05, Qt::SolidLine, Qt::RoundCap));
    // Both sound arcs span 50 degrees either side of three o'clock and are centred half a width
    // in, with radii 0.18 s and 0.3 s.
    for (double k : {0.18, 0.3}) p.drawArc(QRectF(r.left() + s * (0.5 - k), r.center().y() - s * k * 1.2, s * k * 2, s * k * 2.4), -50 * 16, 100 * 16);
}

void keypadGlyph(QPainter& p, const QRectF& r, QColor c) {
    // Twelve dots of diameter 0.14 s on a 0.21 s pitch: the columns cover 0.22 s to 0.78 s, so
    // they are centred, and the rows cover 0.1 s to 0.87 s.
    const double s = r.width(), d = s * 0.14;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawEllipse(QRectF(r.left() + s * 0.22 + col * s * 0.21, r.top() + s * 0.1 + row * s * 0.21, d, d));
}

// Two bars 0.14 s wide with a 0.12 s gap between them, centred across the width.
void pause(QPainter& p, const QRectF& r, QColor c) {
    const double s = r.width();
    p.fillRect(QRectF(r.left() + s * 0.3, r.top() + s * 0.22, s * 0.14, s * 0.56), c);
    p.fillRect(QRectF(r.left() + s * 0.56, r.top() + s * 0.22, s * 0.14, s * 0.56), c);
}

void person(QPainter& p, const QRectF& r, QColor c) {
    // On a square r the shoulders reach 0.06 s below r's bottom, so a caller that passes the whole
    // image gets them cut off flat by its edge.
    const double s = std::min(r.width(), r.height());
    const QPointF m = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(m.x() - s * 0.18, m.y() - s * 0.38, s * 0.36, s * 0.4));
    QPainterPath shoulders;
    shoulders.addRoundedRect(QRectF(m.x() - s * 0.36, m.y() + s * 0.06, s * 0.72, s * 0.5), s * 0.25, s * 0.25);
    p.fillPath(shoulders, c);
}

void clock(QPainter& p, const QRectF& r, QColor c) {
    const double s = r.width();
    p.setPen(QPen(c, s * 0.1));
    p.setBrush(Qt::NoBrush);
    // The ring is inset by 0.12 s and stroked 0.1 s wide; the hands point to twelve (0.25 s long)
    // and three (0.18 s long).
    p.drawEllipse(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
    p.drawLine(r.center(), r.center() + QPointF(0, -s * 0.25));
    p.drawLine(r.center(), r.center() + QPointF(s * 0.18, 0));
}

void gear(QPainter& p, const QRectF& r, QColor c) {
    const double s = r.width();
    p.save();
    p.translate(r.center());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Eight teeth, one every 45 degrees. Each rotation adds to the last within the save, so each
    // tooth, 0.14 s wide, spans radius 0.25 s to 0.45 s.
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-s * 0.07, -s * 0.45, s * 0.14, s * 0.2));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), s * 0.3, s * 0.3);
    // Clear mode makes the hub's pixels fully transparent, through whatever was under the gear as
    // well. The restore that follows puts the composition mode back, or later drawing on this
    // painter would erase too.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), s * 0.12, s * 0.12);
    p.restore();
}

// Before rotating, the arrow points right; -45 turns it up and to the right on screen, and 135
// turns it down and to the left.
void arrow(QPainter& p, const QRectF& r, QColor c, bool outgoing) {
    const double s = r.width();
    p.save();
    p.translate(r.center());
    p.rotate(outgoing ? -45 : 135);
    QPainterPath a;
    a.moveTo(-s * 0.35, s * 0.06);
    a.lineTo(s * 0.1, s * 0.06);
    a.lineTo(s * 0.1, s * 0.25);
    a.lineTo(s * 0.42, 0);
    a.lineTo(s * 0.1, -s * 0.25);
    a.lineTo(s * 0.1, -s * 0.06);
    a.lineTo(-s * 0.35, -s * 0.06);
    a.closeSubpath();
    p.fillPath(a, c);
    p.restore();
}

// ---- the images by name ----

using Painter = std::function<void(QPainter&, const QSize&)>;

// Maps each file name to a function that draws that image into a transparent painter of the given
// size; main looks names up here.
std::map<QString, Painter> painters() {
    std::map<QString, Painter> m;
    for (int i = 1; i <= 6; ++i) {
        for (bool selected : {false, true}) {
            // The arguments fill in order, so this gives names such as "sixsqbutton_1.png" and
            // "sixsqbuttonsel_1.png": 6 numbers times 2 states make 12 entries. The lambda
            // captures by value because it outlives the loop.
            m[QString("sixsq%1_%2.png").arg(selected ? "buttonsel" : "button").arg(i)] = [=](QPainter& p, const QSize& s) {
                // The margin is 4 pixels at the top, left and right, and 13 at the bottom (17
                // minus 4).
                const QRectF r(4, 4, s.width() - 8, s.height() - 17);
                roundedButton(p, r, 10, selected ? QColor(0x4a, 0x8c, 0xf7) : QColor(255, 255, 255, 60),
                              selected ? QColor(0x1a, 0x5f, 0xe0) : QColor(255, 255, 255, 20), QColor(255, 255, 255, 110));
            };
        }
    }
    const QColor white = Qt::white;
    m["mute.png"] = [=](QPainter& p, const QSize& s) { microphone(p, QRectF(QPointF(), s), white, true); };
    m["dialer.png"] = [=](QPainter& p, const QSize& s) { keypadGlyph(p, QRectF(QPointF(), s), white); };
    m["speaker.png"] = [=](QPainter& p, const QSize& s) { speaker(p, QRectF(QPointF(), s), white); };
    m["hold.png"] = [=](QPainter& p, const QSize& s) { pause(p, QRectF(QPointF(), s), white); };
    m["lcd_call_bottom.png"] = [](QPainter& p, const QSize& s) {
        p.fillRect(QRectF(QPointF(), s), vertical(QRectF(QPointF(), s), QColor(0x2e, 0x33, 0x3d), QColor(0x08, 0x0a, 0x0e)));
    };
    m["lcd_top.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0x5b, 0x66, 0x78), QColor(0x1d, 0x22, 0x2b)));
        // A faint white sheen over the upper half only.
        p.fillRect(QRectF(0, 0, s.width(), s.height() / 2.0), QColor(255, 255, 255, 22));
    };
    m["lcd_top_simple.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0x3c, 0x44, 0x52), QColor(0x1d, 0x22, 0x2b)));
    };
    m["default_avatar.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0xd4, 0xd8, 0xde), QColor(0xa4, 0xaa, 0xb4)));
        person(p, r.adjusted(8, 12, -8, 4), QColor(0xf4, 0xf5, 0xf7));
    };
    m["decline.png"] = [=](QPainter& p, const QSize& s) { handset(p, QRectF(QPointF(), s), white, 135); };
    m["answer.png"] = [=](QPainter& p, const QSize& s) { handset(p, QRectF(QPointF(), s), white, 0); };
    // Three colour pairs times two states give six names, for example "bottombarred_pressed.png".
    // A pressed bar uses darker(130), which divides each colour's brightness by 1.3.
    const std::map<QString, std::pair<QColor, QColor>> bars{{"bottombarred", {QColor(0xf0, 0x4a, 0x4a), QColor(0xb0, 0x0c, 0x0c)}},
                                                            {"bottombargreen", {QColor(0x5c, 0xd8, 0x4c), QColor(0x1f, 0x95, 0x12)}},
                                                            {"bottombarblue", {QColor(0x6a, 0x9a, 0xe6), QColor(0x26, 0x55, 0xb4)}}};
    for (const auto& [name, colours] : bars) {
        for (bool pressed : {false, true}) {
            const auto [top, bottom] = colours;
            m[name + (pressed ? "_pressed.png" : ".png")] = [=](QPainter& p, const QSize& s) {
                roundedButton(p, QRectF(QPointF(), s), 10, pressed ? top.darker(130) : top, pressed ? bottom.darker(130) : bottom,
                              QColor(0, 0, 0, 160));
            };
        }
    }
    // The right-hand line at width minus 0.5 lands on the last pixel column exactly. The glyph is
    // optional: call.png and callblue.png pass none.
    auto slot = [](QColor top, QColor bottom, std::function<void(QPainter&, const QRectF&)> glyph) {
        return [=](QPainter& p, const QSize& s) {
            const QRectF r(QPointF(), s);
            p.fillRect(r, vertical(r, top, bottom));
            p.fillRect(QRectF(0, 0, s.width(), 1), QColor(255, 255, 255, 70));
            p.setPen(QPen(QColor(0, 0, 0, 150), 1));
            p.drawLine(QPointF(s.width() - 0.5, 0), QPointF(s.width() - 0.5, s.height()));
            if (glyph) glyph(p, r);
        };
    };
    m["call.png"] = slot(QColor(0x3c, 0x44, 0x50), QColor(0x16, 0x1a, 0x20), nullptr);
    m["callblue.png"] = slot(QColor(0x2e, 0x4a, 0x78), QColor(0x10, 0x1e, 0x3a), nullptr);
    m["answer_gsm.png"] = [](QPainter& p, const QSize& s) { handset(p, QRectF(QPointF(), s), QColor(0x91, 0xda, 0xfa), 0); };
    m["answer_sip.png"] = [](QPainter& p, const QSize& s) { handset(p, QRectF(QPointF(), s), QColor(0x29, 0xe6, 0x16), 0); };
    m["startbtn.png"] = [](QPainter& p, const QSize& s) {
        roundedButton(p, QRectF(QPointF(), s), 8, QColor(0x6a, 0x9a, 0xe6), QColor(0x26, 0x55, 0xb4), QColor(0x1a, 0x3c, 0x80));
    };
    // Free-call marks of the detail screens and call buttons of the contacts tab.
    auto roundHandset = [](QColor fill, QColor glyph) {
        return [=](QPainter& p, const QSize& s) {
            // The 1-pixel inset keeps the disc's outline inside the image; the handset gets 18%
            // trimmed off each side of that.
            const QRectF r = QRectF(QPointF(), s).adjusted(1, 1, -1, -1);
            p.setPen(QPen(fill.darker(140), 1));
            p.setBrush(vertical(r, fill.lighter(125), fill));
            p.drawEllipse(r);
            handset(p, r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18), glyph, 0);
        };
    };
    m["free_call_green.png"] = roundHandset(QColor(0x2c, 0xb5, 0x1e), Qt::white);
    m["free_call_gray.png"] = roundHandset(QColor(0xa8, 0xac, 0xb2), QColor(0xf0, 0xf0, 0xf0));
    m["dial_normal.png"] = [](QPainter& p, const QSize& s) {
        roundedButton(p, QRectF(QPointF(), s).adjusted(1, 1, -1, -1), 6, QColor(0x5c, 0xd8, 0x4c), QColor(0x1f, 0x95, 0x12),
                      QColor(0x12, 0x60, 0x0a));
        handset(p, QRectF(QPointF(), s).adjusted(7, 7, -7, -7), Qt::white, 0);
    };
    m["dial_disable.png"] = [](QPainter& p, const QSize& s) {
        roundedButton(p, QRectF(QPointF(), s).adjusted(1, 1, -1, -1), 6, QColor(0xd6, 0xd8, 0xdc), QColor(0xaa, 0xae, 0xb4),
                      QColor(0x88, 0x8c, 0x92));
        handset(p, QRectF(QPointF(), s).adjusted(7, 7, -7, -7), QColor(0xf4, 0xf4, 0xf4), 0);
    };
    // Two outlines: a dark 1-pixel one at the very edge, and a 2-pixel white one inside it.
    m["user_pic_frame.png"] = [](QPainter& p, const QSize& s) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0xff, 0xff, 0xff, 230), 2));
        p.drawRoundedRect(QRectF(QPointF(), s).adjusted(1, 1, -1, -1), 4, 4);
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.drawRoundedRect(QRectF(QPointF(), s).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    };
    m["ABPicturePerson.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0xe2, 0xe5, 0xea), QColor(0xb8, 0xbe, 0xc8)));
        person(p, r.adjusted(10, 14, -10, 6), QColor(0xf8, 0xf9, 0xfa));
    };
    m["ABPictureOrganization.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0xe2, 0xe5, 0xea), QColor(0xb8, 0xbe, 0xc8)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf8, 0xf9, 0xfa));
        // The building is scaled to the image, but the windows are fixed at 4 by 5 pixels with
        // 9-pixel row spacing, so they fit the building only at sizes near the listed one.
        const QRectF building(s.width() * 0.28, s.height() * 0.22, s.width() * 0.44, s.height() * 0.66);
        p.drawRect(building);
        p.setBrush(QColor(0xb8, 0xbe, 0xc8));
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                p.drawRect(QRectF(building.left() + 4 + column * building.width() / 3.2, building.top() + 5 + row * 9, 4, 5));
    };
    m["buddy_remark_edit.png"] = [](QPainter& p, const QSize& s) {
        p.setRenderHint(QPainter::Antialiasing);
        // The pencil is drawn in fixed pixels about the centre, turned 45 degrees; body and tip
        // together span 16 pixels before the turn.
        p.translate(s.width() / 2.0, s.height() / 2.0);
        p.rotate(45);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x26, 0x55, 0xb4));
        p.drawRect(QRectF(-2.5, -8, 5, 12));
        QPainterPath tip;
        tip.moveTo(-2.5, 4);
        tip.lineTo(2.5, 4);
        tip.lineTo(0, 8);
        tip.closeSubpath();
        p.drawPath(tip);
    };
    // Tab icons: light shapes; the tab bar tints the selected one.
    const QColor tab(0xd8, 0xd8, 0xd8);
    m["Dial.png"] = [=](QPainter& p, const QSize& s) { keypadGlyph(p, QRectF(QPointF(), s), tab); };
    m["toolbar_history.png"] = [=](QPainter& p, const QSize& s) { clock(p, QRectF(QPointF(), s), tab); };
    m["toolbar_address.png"] = [=](QPainter& p, const QSize& s) { person(p, QRectF(QPointF(), s), tab); };
    // Two figures offset sideways, the one behind darker, both partly outside the image.
    m["toolbar_fans.png"] = [=](QPainter& p, const QSize& s) {
        person(p, QRectF(-4, 2, s.width() - 4, s.height() - 4), tab.darker(140));
        person(p, QRectF(6, 4, s.width() - 4, s.height() - 4), tab);
    };
    m["toolbar_setting.png"] = [=](QPainter& p, const QSize& s) { gear(p, QRectF(QPointF(), s), tab); };
    // The buddies tab: the signed-out background, the invitation list's
    // header and its check buttons.
    m["buddy_list_login_bg.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0xf4, 0xf8, 0xfc), QColor(0xc8, 0xda, 0xee)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xff, 0xff, 120));
        p.drawEllipse(QRectF(s.width() * 0.55, s.height() * 0.62, s.width() * 0.7, s.width() * 0.7));
    };
    m["buddy_invite_head_view.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r(QPointF(), s);
        p.fillRect(r, vertical(r, QColor(0xf2, 0xf4, 0xf7), QColor(0xd9, 0xde, 0xe4)));
        p.setPen(QColor(0xb4, 0xba, 0xc2));
        p.drawLine(QPointF(0, s.height() - 0.5), QPointF(s.width(), s.height() - 0.5));
    };
    m["UnSelected.png"] = [](QPainter& p, const QSize& s) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xa8, 0xac, 0xb2), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(QPointF(), s).adjusted(4, 4, -4, -4));
    };
    m["Selected.png"] = [](QPainter& p, const QSize& s) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2c, 0xb5, 0x1e));
        p.drawEllipse(QRectF(QPointF(), s).adjusted(3, 3, -3, -3));
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(s.width() * 0.3, s.height() * 0.52);
        tick.lineTo(s.width() * 0.45, s.height() * 0.67);
        tick.lineTo(s.width() * 0.72, s.height() * 0.36);
        p.drawPath(tick);
    };
    m["ic_call_log_list_outgoing_call.png"] = [](QPainter& p, const QSize& s) { arrow(p, QRectF(QPointF(), s), QColor(0x1f, 0x95, 0x12), true); };
    m["ic_call_log_list_incoming_call.png"] = [](QPainter& p, const QSize& s) { arrow(p, QRectF(QPointF(), s), QColor(0x26, 0x55, 0xb4), false); };
    m["ic_call_log_list_missed_call.png"] = [](QPainter& p, const QSize& s) { arrow(p, QRectF(QPointF(), s), QColor(0xd0, 0x10, 0x10), false); };
    m["logo_sina_16x16.png"] = [](QPainter& p, const QSize& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe6, 0x16, 0x2d));
        p.drawEllipse(QRectF(QPointF(), s).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(Qt::white);
        p.setFont(font(11, true));
        p.drawText(QRectF(QPointF(), s), Qt::AlignCenter, QString::fromUtf8("新"));
    };
    m["addr_logo.png"] = [](QPainter& p, const QSize& s) {
        const QRectF r = QRectF(QPointF(), s).adjusted(1.5, 0.5, -1.5, -0.5);
        p.setPen(QPen(QColor(0x6a, 0x6e, 0x76), 1));
        p.setBrush(QColor(0xf0, 0xe6, 0xc8));
        p.drawRoundedRect(r, 2, 2);
        person(p, r.adjusted(3, 3, -3, -2), QColor(0x6a, 0x6e, 0x76));
    };
    // Settings rows: a small coloured tile with a light glyph, as the
    // platform's own settings show them.
    auto tile = [](QColor top, QColor bottom, std::function<void(QPainter&, const QRectF&)> glyph) {
        return [=](QPainter& p, const QSize& s) {
            QPainterPath path;
            const QRectF r = QRectF(QPointF(), s).adjusted(0.5, 0.5, -0.5, -0.5);
            path.addRoundedRect(r, 6, 6);
            p.fillPath(path, vertical(r, top, bottom));
            glyph(p, r.adjusted(5, 5, -5, -5));
        };
    };
    m["setting_iphone.png"] = tile(QColor(0x8a, 0x8f, 0x98), QColor(0x4a, 0x4f, 0x58), [](QPainter& p, const QRectF& r) {
        const QRectF body(r.center().x() - r.width() * 0.3, r.top(), r.width() * 0.6, r.height());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(body, 2.5, 2.5);
        p.setBrush(QColor(0x3a, 0x6e, 0xc8));
        p.drawRect(body.adjusted(1.5, 3, -1.5, -4));
    });
    m["setting_sina_logo.png"] = [](QPainter& p, const QSize& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe6, 0x16, 0x2d));
        p.drawEllipse(QRectF(QPointF(), s).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(Qt::white);
        p.setFont(font(18, true));
        p.drawText(QRectF(QPointF(), s), Qt::AlignCenter, QString::fromUtf8("新"));
    };
    m["setting_cancel_bound.png"] = [](QPainter& p, const QSize& s) {
        roundedButton(p, QRectF(QPointF(), s), 5, QColor(0xf0, 0x4a, 0x4a), QColor(0xb0, 0x0c, 0x0c), QColor(0x80, 0x08, 0x08));
        p.setPen(Qt::white);
        p.setFont(font(13, true));
        p.drawText(QRectF(QPointF(), s), Qt::AlignCenter, QString::fromUtf8("解除绑定"));
    };
    m["settings_comment.png"] = tile(QColor(0xf7, 0xb5, 0x2e), QColor(0xd8, 0x84, 0x08), [](QPainter& p, const QRectF& r) {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten points, alternately at the full radius and at 0.42 of it, starting straight up
            // and stepping 36 degrees: a five-pointed star.
            const double a = -M_PI / 2 + i * M_PI / 5, radius = (i % 2 ? 0.42 : 1.0) * r.width() / 2;
            const QPointF at(r.center().x() + radius * std::cos(a), r.center().y() + radius * std::sin(a));
            i ? star.lineTo(at) : star.moveTo(at);
        }
        star.closeSubpath();
        p.fillPath(star, Qt::white);
    });
    // The gear's cleared hub shows through the tile to transparency.
    m["setting_myInfo.png"] = tile(QColor(0x8a, 0x8f, 0x98), QColor(0x4a, 0x4f, 0x58),
                                   [](QPainter& p, const QRectF& r) { gear(p, r, Qt::white); });
    m["settings_message.png"] = tile(QColor(0xf0, 0x4a, 0x4a), QColor(0xb0, 0x0c, 0x0c), [](QPainter& p, const QRectF& r) {
        // A bell.
        const double w = r.width();
        QPainterPath bell;
        bell.moveTo(r.left() + w * 0.1, r.top() + w * 0.78);
        bell.cubicTo(r.left() + w * 0.25, r.top() + w * 0.6, r.left() + w * 0.15, r.top(), r.center().x(), r.top() + w * 0.05);
        bell.cubicTo(r.right() - w * 0.15, r.top(), r.right() - w * 0.25, r.top() + w * 0.6, r.right() - w * 0.1, r.top() + w * 0.78);
        bell.closeSubpath();
        p.fillPath(bell, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(r.center().x(), r.top() + w * 0.88), w * 0.12, w * 0.12);
    });
    m["about_bg.png"] = [](QPainter& p, const QSize& s) {
        // A tile of the about screen's background: soft diagonal stripes.
        const QRectF r(QPointF(), s);
        p.fillRect(r, QColor(0xdc, 0xe2, 0xea));
        p.setPen(QPen(QColor(0xcc, 0xd4, 0xde), s.width() / 8.0));
        // Four stripes, half a width apart: those for -1 and 1, and for 0 and 2, lie exactly one
        // width apart, so the left and right edges match when the tile repeats.
        for (int i = -1; i <= 2; ++i) p.drawLine(QPointF(i * s.width() / 2.0, s.height()), QPointF(i * s.width() / 2.0 + s.width(), 0));
    };
    m["37x-Checkmark.png"] = [](QPainter& p, const QSize& s) {
        const double w = s.width();
        p.setPen(QPen(Qt::white, w * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(w * 0.18, w * 0.52), QPointF(w * 0.42, w * 0.76), QPointF(w * 0.84, w * 0.26)}));
    };
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The path is relative, so it resolves against the working directory.
    QFile sizes(QStringLiteral("resources/image-sizes.txt"));
    if (!sizes.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "run from the top of the tree: resources/image-sizes.txt not found\n");
        return 1;
    }
    const auto all = painters();
    int written = 0, missing = 0;
    QTextStream in(&sizes);
    while (!in.atEnd()) {
        // simplified() collapses runs of whitespace, so fields may be spaced in any way. A blank
        // line splits into one empty field and is skipped by the next line, like any line without
        // exactly three fields.
        const QStringList fields = in.readLine().simplified().split(' ');
        // A line starting with # is skipped even when it has three fields.
        if (fields.size() != 3 || fields[0].startsWith('#')) continue;
        const QString name = fields[0];
        // A size field that is not a number reads as 0.
        const QSize size(fields[1].toInt(), fields[2].toInt());
        auto it = all.find(name);
        // A listed name with no drawing is reported and counted, and the loop goes on. A drawing
        // whose name is not listed is never made.
        if (it == all.end()) {
            std::fprintf(stderr, "no drawing for %s\n", qPrintable(name));
            ++missing;
            continue;
        }
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // The fill is needed because a new QImage's pixels are not initialised, and every drawing
        // here relies on a transparent background.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        it->second(p, size);
        // The painter must be ended before the image is converted and saved.
        p.end();
        // The image is painted premultiplied and saved as plain ARGB32. For PNG, Qt turns the low
        // quality value 9 into strong compression; the image itself stays lossless.
        if (!image.convertToFormat(QImage::Format_ARGB32).save("resources/" + name, "PNG", 9)) {
            std::fprintf(stderr, "could not write resources/%s\n", qPrintable(name));
            // Stops at the first file that cannot be written; images already written stay in
            // place.
            return 1;
        }
        ++written;
    }
    std::fprintf(stderr, "%d images written, %d without a drawing\n", written, missing);
    // Exits with 1 when any listed image had no drawing, even though all the others were written.
    return missing ? 1 : 0;
}
