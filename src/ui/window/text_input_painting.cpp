// Text fields and text views: their text, the text an input method is
// composing (underlined at the caret) and, while they are edited, the caret.
#include <algorithm>
#include <cmath>

#include "ui/window/painters.h"
#include "ui/window/qt_values.h"
#include "ui/window/text_input_layout.h"
#include "ui/window/text_painting.h"

namespace pv::paint {

namespace {

// Caret colour shared by fields and text views.
const QColor kCaretColor(0x42, 0x6b, 0xf2);

// Line insets its 1-point rectangle by half a point so the stroke falls inside the bounds. Bezel
// fills white, strokes grey, then darkens one translucent point under the top edge. RoundedRect
// uses a radius of 8.
void paintFieldBorder(Frame& f, const UITextField& field, const QRectF& bounds) {
    QPainter& p = f.p;
    switch (field.borderStyle()) {
        case UITextBorderStyle::None: break;
        case UITextBorderStyle::Line:
            p.save();
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
            p.restore();
            break;
        case UITextBorderStyle::Bezel:
            p.fillRect(bounds, Qt::white);
            strokeRoundedRect(p, bounds, 0, QColor(0x80, 0x80, 0x80), 1);
            p.fillRect(QRectF(bounds.x() + 1, bounds.y() + 1, bounds.width() - 2, 1), QColor(0, 0, 0, 60));
            break;
        case UITextBorderStyle::RoundedRect:
            fillRoundedRect(p, bounds, 8, Qt::white);
            strokeRoundedRect(p, bounds, 8, QColor(0x9a, 0x9a, 0x9a), 1);
            break;
    }
}

// A line under the composing text, close under the text's baseline.
void underline(QPainter& p, double left, double right, double baseline, const QColor& color) {
    // An empty or inverted span draws nothing; this is how equal markedLeft and markedRight in
    // FieldLayout mean no composing text.
    if (right <= left) return;
    p.fillRect(QRectF(left, baseline + 1, right - left, 1), color);
}

}  // namespace

// Draws in order: border, then text or placeholder, then the composing underline, then the caret,
// so the caret lies over the text.
void paintTextField(Frame& f, UITextField& field) {
    const QRectF bounds = boundsOf(field);
    paintFieldBorder(f, field, bounds);
    const FieldLayout layout = layoutField(field);
    TextStyle style;
    style.font = field.font();
    style.alignment = field.textAlignment();
    style.lineBreak = UILineBreakMode::HeadTruncation;  // the end, where typing goes, stays in view
    // Halves the painter's opacity for the rest of this view's drawing, which the caller's save
    // and restore around the view undo.
    if (!field.isEnabled()) f.p.setOpacity(f.p.opacity() * 0.5);
    // Nothing to show, so the placeholder is drawn instead, in grey and cut at its tail rather
    // than its head.
    if (layout.shown.isEmpty()) {
        style.color = QColor(0xb3, 0xb3, 0xb3);
        style.lineBreak = UILineBreakMode::TailTruncation;
        drawLine(f.p, field.placeholder(), layout.area, style);
    } else {
        style.color = toQt(field.textColor());
        style.pointSize = layout.pointSize;
        drawLine(f.p, layout.shown.toStdString(), layout.area, style);
        const QFontMetricsF metrics(layout.font);
        // Baseline of one line centred vertically: centre plus half of ascent minus descent.
        const double baseline = layout.area.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        underline(f.p, layout.markedLeft, layout.markedRight, baseline, style.color);
    }
    // The caret is drawn only while the field is editing.
    if (field.isEditing()) f.p.fillRect(layout.caret, kCaretColor);
}

void paintTextView(Frame& f, UITextView& textView) {
    const TextViewLayout layout = layoutTextView(textView);
    TextStyle style;
    style.font = textView.font();
    style.lineBreak = UILineBreakMode::Clip;
    // Only the lines the view scrolled to: a long message has many more.
    const QRectF seen = boundsOf(textView);
    // Line index under a y, floored and clamped to 0..lines.size(), so a y above the text gives 0
    // and one below gives the count.
    const auto lineAt = [&](double y) {
        const double line = std::floor((y - layout.area.y()) / layout.lineHeight);
        return static_cast<std::size_t>(std::clamp(line, 0.0, static_cast<double>(layout.lines.size())));
    };
    // With area.y 0, line height 20 and seen rows 45 to 105, first is 2 and end is 6 (then capped
    // to the line count). The max keeps end at or after first.
    const std::size_t first = lineAt(seen.top()), end = std::max(first, lineAt(seen.bottom()) + 1);
    const std::vector<std::string> lines(layout.lines.begin() + static_cast<std::ptrdiff_t>(first),
                                         layout.lines.begin() + static_cast<std::ptrdiff_t>(std::min(end, layout.lines.size())));
    // The rectangle starts at the first seen line's y, so drawing from the top (not centred) puts
    // each line where the layout has it.
    const QRectF from(layout.area.x(), layout.area.y() + layout.lineHeight * static_cast<double>(first), layout.area.width(),
                      layout.lineHeight * static_cast<double>(lines.size()));
    drawLines(f.p, lines, from, style, false);
    const QFontMetricsF metrics(layout.font);
    for (const QRectF& span : layout.marked)
        underline(f.p, span.left(), span.right(), span.top() + (span.height() + metrics.ascent() - metrics.descent()) / 2,
                  style.color);
    // The caret is drawn only while the view is taking text.
    if (textView.isTakingText()) f.p.fillRect(layout.caret, kCaretColor);
}

}  // namespace pv::paint
