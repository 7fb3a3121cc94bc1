/*
 * Maps the view layer's line-break modes and alignments to Qt's, then draws text in rectangles
 * line by line. drawLine flattens a string to one line, elides it to the width when the mode cuts,
 * draws the shadow first when there is one, then the text. drawLines stacks such lines one font
 * line height apart, either from the rectangle's top or centred in its height.
 */
#include "ui/window/text_painting.h"

#include <QFontMetricsF>

#include "ui/window/qt_values.h"

namespace pv::paint {

namespace {

// Modes other than the three truncations leave the text uncut.
Qt::TextElideMode elideMode(UILineBreakMode mode) {
    switch (mode) {
        case UILineBreakMode::HeadTruncation: return Qt::ElideLeft;
        case UILineBreakMode::MiddleTruncation: return Qt::ElideMiddle;
        case UILineBreakMode::TailTruncation: return Qt::ElideRight;
        default: return Qt::ElideNone;
    }
}

Qt::Alignment horizontal(UITextAlignment a) {
    return a == UITextAlignment::Center ? Qt::AlignHCenter : a == UITextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft;
}

}  // namespace

void drawLine(QPainter& p, const std::string& text, const QRectF& rect, const TextStyle& style) {
    // Empty text or a rectangle with no width draws nothing.
    if (text.empty() || rect.width() <= 0) return;
    const QFont font = fontFor(style.font, style.pointSize);
    QString q = QString::fromStdString(text);
    // Newlines become spaces so the text stays on one line.
    q.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const Qt::TextElideMode elide = elideMode(style.lineBreak);
    if (elide != Qt::ElideNone) q = QFontMetricsF(font).elidedText(q, elide, rect.width());
    p.setFont(font);
    const int flags = static_cast<int>(horizontal(style.alignment) | Qt::AlignVCenter) | Qt::TextSingleLine;
    // The shadow goes first so the text lies over it.
    if (style.shadow) {
        p.setPen(*style.shadow);
        p.drawText(rect.translated(style.shadowOffset), flags, q);
    }
    p.setPen(style.color);
    p.drawText(rect, flags, q);
}

void drawLines(QPainter& p, const std::vector<std::string>& lines, const QRectF& rect, const TextStyle& style,
               bool centreVertically) {
    if (lines.empty()) return;
    // A positive pointSize overrides the font's size; -1 keeps it.
    const UIFont font = style.pointSize > 0 ? style.font.fontWithSize(style.pointSize) : style.font;
    const double lineHeight = font.lineHeight();
    const double block = lineHeight * static_cast<double>(lines.size());
    // For a 100-point-high rectangle and 3 lines of 20, the block is 60 and starts 20 below the
    // top.
    double y = centreVertically ? rect.y() + (rect.height() - block) / 2 : rect.y();
    // A single centred line gets the whole rectangle, and drawLine centres it vertically itself.
    if (lines.size() == 1 && centreVertically) {
        drawLine(p, lines.front(), rect, style);
        return;
    }
    for (const std::string& line : lines) {
        drawLine(p, line, QRectF(rect.x(), y, rect.width(), lineHeight), style);
        y += lineHeight;
    }
}

}  // namespace pv::paint
