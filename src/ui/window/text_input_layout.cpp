/*
 * Works out where a text field or a text view puts its text, the text an input method is
 * composing, and the caret, so that painting and the caret rectangle given to the input method use
 * the same numbers. For a field, the committed text (dots when secure) and the composing text are
 * joined, cut at the head to the area's width and aligned. Logical positions are then mapped into
 * the shown string to get x offsets. For a text view, the view's lines turn each offset into a
 * line and the text before it on that line, and the caret and the per-line composing spans follow
 * from that. caretRect picks between the two by the input's concrete type.
 */
#include "ui/window/text_input_layout.h"

#include <QFontMetricsF>

#include <algorithm>

#include "core/text.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"

namespace pv::paint {

namespace {

// Width of the caret rectangle for both fields and text views.
constexpr double kCaretWidth = 2;

// Secure text becomes one dot per UTF-16 unit of the real text, so the shown string has as many
// QString units as the text it hides and caret offsets still line up.
std::string shownText(const UITextField& field) {
    if (!field.isSecureTextEntry()) return field.text();
    std::string dots;
    for (std::size_t i = 0, n = text::utf8ToUtf16(field.text()).size(); i < n; ++i) dots += "\u25CF";
    return dots;
}

// How many units the two strings end with alike.
qsizetype commonTail(const QString& a, const QString& b) {
    // Counts from the ends inward until the units differ; for "hello world" and "…world" it
    // returns 5.
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

}  // namespace

FieldLayout layoutField(const UITextField& field) {
    FieldLayout layout;
    layout.area = toQt(field.textRect());
    const std::string committed = shownText(field);
    const QString full = QString::fromStdString(committed + field.markedText());
    // With no committed text the size stays -1 (the font's own size), even while composing, so
    // only real text takes the displayed size.
    if (!committed.empty()) layout.pointSize = field.displayedFontSize();
    layout.font = fontFor(field.font(), layout.pointSize);
    const QFontMetricsF metrics(layout.font);
    // Left elision keeps the tail, where typing goes; an empty string skips measuring.
    layout.shown = full.isEmpty() ? full : metrics.elidedText(full, Qt::ElideLeft, layout.area.width());
    // A text cut at its head shows an ellipsis, then its tail.
    const qsizetype tail = commonTail(full, layout.shown);
    // cut is how many units of full were dropped, and ellipsis is how many units stand in for
    // them. For full "hello world" (11) shown as "…world" (6): tail 5, cut 6, ellipsis 1. Unelided
    // text gives tail = full.size(), so both are 0.
    const qsizetype cut = full.size() - tail, ellipsis = layout.shown.size() - tail;
    // Capped at the area's width so centre and right alignment never start left of the area.
    const double width = std::min(metrics.horizontalAdvance(layout.shown), layout.area.width());
    double left = layout.area.x();
    if (field.textAlignment() == UITextAlignment::Center) left = layout.area.center().x() - width / 2;
    if (field.textAlignment() == UITextAlignment::Right) left = layout.area.right() - width;
    const auto xAt = [&](qsizetype position) {
        // Positions inside the dropped head all map to just after the ellipsis; later ones shift
        // by cut - ellipsis. With the numbers above, position 8 maps to 3, so x is the advance of
        // "…wo".
        const qsizetype shownAt = position < cut ? ellipsis : position - cut + ellipsis;
        return left + metrics.horizontalAdvance(layout.shown.left(shownAt));
    };
    // In QString units, the same units markedCaret and the mapping above count in.
    const qsizetype committedLength = QString::fromStdString(committed).size();
    layout.markedLeft = xAt(committedLength);
    layout.markedRight = xAt(full.size());
    // The caret sits inside the composing text, markedCaret units after its start; with nothing
    // composing that is the end of the committed text.
    const double x = xAt(committedLength + static_cast<qsizetype>(field.markedCaret()));
    const double h = field.font().lineHeight();
    const QRectF bounds = boundsOf(field);
    // Centred on the field's bounds rather than the text area, one line height tall, one point
    // right of the glyph edge.
    layout.caret = QRectF(x + 1, bounds.center().y() - h / 2, kCaretWidth, h);
    return layout;
}

TextViewLayout layoutTextView(const UITextView& view) {
    TextViewLayout layout;
    layout.area = toQt(view.textRect());
    layout.font = fontFor(view.font());
    layout.lineHeight = view.font().lineHeight();
    const TextViewLines& shown = view.lines();
    layout.lines = shown.lines();
    const QFontMetricsF metrics(layout.font);
    // Turns a text offset into the top-left of its spot: x is the advance of the text before it on
    // its line, y is the line's index times the line height.
    const auto pointAt = [&](std::size_t offset) {
        const TextViewLines::Position p = shown.positionOf(offset);
        return QPointF(layout.area.x() + metrics.horizontalAdvance(QString::fromStdString(p.before)),
                       layout.area.y() + layout.lineHeight * static_cast<double>(p.line));
    };
    const QPointF caret = pointAt(shown.caret());
    layout.caret = QRectF(caret.x() + 1, caret.y(), kCaretWidth, layout.lineHeight);
    // Only a non-empty composing range gets spans.
    if (shown.composingEnd() > shown.composingStart()) {
        // The span line by line: to the line's end, whole lines, then to its end.
        const QPointF from = pointAt(shown.composingStart()), to = pointAt(shown.composingEnd());
        // One span per line from the first composing line to the last; the +0.5 absorbs floating
        // error in the repeated additions.
        for (double y = from.y(); y <= to.y() + 0.5; y += layout.lineHeight) {
            // Recovers the line index from y by rounding rather than carrying a counter.
            const auto line = static_cast<std::size_t>((y - layout.area.y()) / layout.lineHeight + 0.5);
            const double left = y == from.y() ? from.x() : layout.area.x();
            // The last line's span ends at the composing end. The others run to the drawn width of
            // their line, and a line index past the list gives zero width.
            const double right =
                y + 0.5 >= to.y()
                    ? to.x()
                    : layout.area.x() +
                          (line < layout.lines.size() ? metrics.horizontalAdvance(QString::fromStdString(layout.lines[line])) : 0);
            layout.marked.emplace_back(QPointF(left, y), QPointF(right, y + layout.lineHeight));
        }
    }
    return layout;
}

QRectF caretRect(const UITextInput& input) {
    // Fields and text views are recognised by dynamic_cast; any other input gets an empty
    // rectangle.
    if (auto* field = dynamic_cast<const UITextField*>(&input)) return layoutField(*field).caret;
    if (auto* view = dynamic_cast<const UITextView*>(&input)) return layoutTextView(*view).caret;
    return {};
}

}  // namespace pv::paint
