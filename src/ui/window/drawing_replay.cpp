/*
 * Turns the recorded command list of a GraphicsContext into QPainter calls. Each command is a
 * dictionary whose "op" picks the drawing, and the helpers decode its fields: rectangles and
 * points as number arrays, colours as an "rgba" array, paths as lists of operations, gradient
 * stops, pens and text lines. replay walks the commands in order and sets opacity and antialiasing
 * for each one. As "image" commands come, it takes the context's drawn images one by one and draws
 * them through the ImageCache.
 */
#include "ui/window/drawing_replay.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "ui/window/qt_values.h"

namespace pv::paint {

namespace {

double num(const Value& v, std::size_t i) { return v[i].toDouble(); }

// Rectangles are arrays in x, y, width, height order; points are x, y.
QRectF rectOf(const Value& v) { return {num(v, 0), num(v, 1), num(v, 2), num(v, 3)}; }
QPointF pointOf(const Value& v) { return {num(v, 0), num(v, 1)}; }

QColor colorOf(const Value& v) {
    const Value& rgba = v["rgba"];
    if (!rgba.isArray()) return Qt::black;  // pattern colours draw as black, as the context records them
    return QColor::fromRgbF(static_cast<float>(num(rgba, 0)), static_cast<float>(num(rgba, 1)),
                            static_cast<float>(num(rgba, 2)), static_cast<float>(num(rgba, 3)));
}

// Angles in radians on a y-down screen; clockwise 0 sweeps towards growing
// angles, which shows clockwise in view coordinates.
void addArc(QPainterPath& path, const Value& e) {
    // Element 0 is the op name; then come the centre, the radius, the start and end angles, and
    // the clockwise flag.
    const double cx = num(e, 1), cy = num(e, 2), r = num(e, 3);
    const double a0 = num(e, 4), a1 = num(e, 5);
    const bool clockwise = e[6].toInt64() != 0;
    constexpr double kTurn = 2 * kPi;
    // The sweep is brought into one turn in the chosen direction. With the flag clear, a0 = 0 and
    // a1 = -π/2 give a sweep of -π/2, which becomes 3π/2 (three quarters round). With the flag
    // set, a1 = π/2 becomes -3π/2. A sweep beyond a full turn is cut to 2π (or -2π).
    double sweep = a1 - a0;
    if (!clockwise) {
        while (sweep < 0) sweep += kTurn;
        sweep = std::min(sweep, kTurn);
    } else {
        while (sweep > 0) sweep -= kTurn;
        sweep = std::max(sweep, -kTurn);
    }
    const QPointF start(cx + r * std::cos(a0), cy + r * std::sin(a0));
    // On an empty path the arc starts with a move to its first point; otherwise arcTo joins the
    // current point to the arc's start with a straight line.
    if (path.elementCount() == 0) path.moveTo(start);
    // Qt counts degrees counter-clockwise with y up: the same angles negated.
    path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -a0 * 180 / kPi, -sweep * 180 / kPi);
}

QPainterPath pathOf(const Value& v) {
    QPainterPath path;
    // Nonzero winding rather than Qt's default odd-even fill: a subpath overlapping another in the
    // same direction stays filled.
    path.setFillRule(Qt::WindingFill);
    if (!v.isArray()) return path;
    for (const Value& e : v.array()) {
        // Elements without an op name, and ops not listed below, add nothing to the path.
        if (!e[0].isString()) continue;
        const std::string& op = e[0].string();
        if (op == "move") path.moveTo(num(e, 1), num(e, 2));
        else if (op == "line") path.lineTo(num(e, 1), num(e, 2));
        else if (op == "arc") addArc(path, e);
        else if (op == "rect") path.addRect(num(e, 1), num(e, 2), num(e, 3), num(e, 4));
        else if (op == "close") path.closeSubpath();
    }
    return path;
}

QGradientStops stopsOf(const Value& v) {
    QGradientStops stops;
    if (!v.isArray()) return stops;
    // Each stop is [position, colour]. QGradient takes positions only within 0..1, so out-of-range
    // ones are clamped; -0.2 becomes 0.
    for (const Value& s : v.array()) stops.append({std::clamp(num(s, 0), 0.0, 1.0), colorOf(s[1])});
    return stops;
}

QPen penOf(const Dictionary& c) {
    QPen pen(colorOf(c.get("color")), c.get("width").toDouble());
    const auto cap = c.get("cap").toInt64();
    // A cap of 1 is round, 2 is square, and any other value (0 or absent) is flat.
    pen.setCapStyle(cap == 1 ? Qt::RoundCap : cap == 2 ? Qt::SquareCap : Qt::FlatCap);
    return pen;
}

void drawText(QPainter& p, const Dictionary& c) {
    const Value& f = c.get("font");
    // Without a font name, Helvetica is used at the recorded size.
    UIFont font(f["name"].isString() ? f["name"].string() : std::string("Helvetica"), f["size"].toDouble());
    const QFont qf = fontFor(font);
    p.setFont(qf);
    p.setPen(colorOf(c.get("color")));
    const QRectF rect = rectOf(c.get("rect"));
    const auto alignment = c.get("alignment").toInt64();
    // An alignment of 1 centres, 2 right-aligns, and anything else left-aligns.
    const Qt::Alignment h = alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
    double y = rect.y();
    const Value& lines = c.get("lines");
    if (!lines.isArray()) return;
    // Each line gets its own box, one line height tall, stacked from the rect's top, so nothing
    // wraps. With lineHeight 20 and rect.y 5, the lines sit at 5, 25 and 45. Entries that are not
    // strings are skipped without taking a row.
    for (const Value& line : lines.array()) {
        if (!line.isString()) continue;
        p.drawText(QRectF(rect.x(), y, rect.width(), font.lineHeight()), h | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromStdString(line.string()));
        y += font.lineHeight();
    }
}

}  // namespace

void replay(QPainter& p, const GraphicsContext& drawing, ImageCache& images) {
    // Indexes drawing.drawnImages(), which holds the images of "image" commands in command order;
    // each such command takes the next one.
    std::size_t nextImage = 0;
    // Each command's alpha multiplies the opacity the painter had on entry, not the previous
    // command's; that opacity is put back at the end.
    const double baseOpacity = p.opacity();
    for (const Value& command : drawing.commands()) {
        if (!command.isDictionary() || !command["op"].isString()) continue;
        const Dictionary& c = command.dictionary();
        const std::string& op = c.get("op").string();
        p.setOpacity(baseOpacity * (c.contains("alpha") ? c.get("alpha").toDouble() : 1.0));
        // Antialiasing is on unless the command carries antialias 0.
        p.setRenderHint(QPainter::Antialiasing, !c.contains("antialias") || c.get("antialias").toInt64() != 0);
        if (op == "clip") {
            // Intersects with any earlier clip and stays for every later command of this replay;
            // nothing here restores it.
            p.setClipRect(rectOf(c.get("rect")), Qt::IntersectClip);
        } else if (op == "fill") {
            p.fillPath(pathOf(c.get("path")), colorOf(c.get("color")));
        } else if (op == "stroke") {
            p.strokePath(pathOf(c.get("path")), penOf(c));
        } else if (op == "fillRect") {
            p.fillRect(rectOf(c.get("rect")), colorOf(c.get("color")));
        } else if (op == "strokeRect") {
            p.setPen(penOf(c));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rectOf(c.get("rect")));
        } else if (op == "fillEllipse") {
            p.setPen(Qt::NoPen);
            p.setBrush(colorOf(c.get("color")));
            p.drawEllipse(rectOf(c.get("rect")));
        } else if (op == "strokeEllipse") {
            p.setPen(penOf(c));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(rectOf(c.get("rect")));
        } else if (op == "linearGradient") {
            QLinearGradient g(pointOf(c.get("start")), pointOf(c.get("end")));
            g.setStops(stopsOf(c.get("stops")));
            // A gradient fills the whole current clip, or the painter's window when there is no
            // clip (clipBoundingRect is then empty).
            p.fillRect(p.clipBoundingRect().isEmpty() ? p.window() : p.clipBoundingRect(), g);
        } else if (op == "radialGradient") {
            const QPointF center = pointOf(c.get("endCenter"));
            const double radius = c.get("endRadius").toDouble();
            QRadialGradient g(center, radius, pointOf(c.get("startCenter")), c.get("startRadius").toDouble());
            g.setStops(stopsOf(c.get("stops")));
            // save and restore keep this gradient's circle clip from narrowing later commands.
            p.save();
            // With afterEnd 0, nothing is painted outside the end circle. Otherwise Qt's default
            // pad spread continues the last stop's colour over the whole area.
            if (c.get("afterEnd").toInt64() == 0) {
                QPainterPath circle;
                circle.addEllipse(center, radius, radius);
                p.setClipPath(circle, Qt::IntersectClip);
            }
            p.fillRect(p.clipBoundingRect().isEmpty() ? p.window() : p.clipBoundingRect(), g);
            p.restore();
        } else if (op == "image") {
            // Image commands beyond the recorded images draw nothing.
            if (nextImage >= drawing.drawnImages().size()) continue;
            const UIImage& image = drawing.drawnImages()[nextImage++];
            // With a source rectangle only that part of the image is drawn; without one, drawImage
            // also honours the image's stretch caps.
            if (c.contains("source")) drawImagePart(p, images, image, rectOf(c.get("source")), rectOf(c.get("rect")));
            else drawImage(p, images, image, rectOf(c.get("rect")));
        } else if (op == "text") {
            drawText(p, c);
        }
    }
    p.setOpacity(baseOpacity);
}

}  // namespace pv::paint
