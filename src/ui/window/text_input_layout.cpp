#include "ui/window/text_input_layout.h"

#include <QFontMetricsF>

#include <algorithm>

#include "core/text.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"

namespace pv::paint {

namespace {

constexpr double kCaretWidth = 2;

std::string shownText(const UITextField& field) {
    if (!field.isSecureTextEntry()) return field.text();
    std::string dots;
    for (std::size_t i = 0, n = text::utf8ToUtf16(field.text()).size(); i < n; ++i) dots += "\u25CF";
    return dots;
}

// How many units the two strings end with alike.
qsizetype commonTail(const QString& a, const QString& b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

std::u32string codePointsOf(std::u16string_view u) {
    std::u32string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        if (c != '\r') out.push_back(c);  // wrapping passes over it
    }
    return out;
}

QString toQString(const std::u32string& s) {
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
}

bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

// Where an offset into the text falls among its wrapped lines: the line,
// and what of that line stands before it. Wrapping drops the blanks at a
// line's end; an offset among them stays on that line.
struct LinePosition {
    std::size_t line = 0;
    std::u32string before;
};

LinePosition positionIn(const std::u32string& text, const std::vector<std::u32string>& lines, std::size_t offset) {
    std::size_t start = 0;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        std::size_t end = std::min(text.size(), start + lines[j].size());
        while (end < text.size() && isBlank(text[end])) ++end;
        const bool paragraphEnds = end >= text.size() || text[end] == '\n';
        if (offset < end || (offset == end && (paragraphEnds || j + 1 == lines.size())))
            return {j, text.substr(start, std::max(offset, start) - start)};
        start = paragraphEnds ? end + 1 : end;
    }
    return {lines.empty() ? 0 : lines.size() - 1, {}};
}

}  // namespace

FieldLayout layoutField(const UITextField& field) {
    FieldLayout layout;
    layout.area = toQt(field.textRect());
    const std::string committed = shownText(field);
    const QString full = QString::fromStdString(committed + field.markedText());
    if (!committed.empty()) layout.pointSize = field.displayedFontSize();
    layout.font = fontFor(field.font(), layout.pointSize);
    const QFontMetricsF metrics(layout.font);
    layout.shown = full.isEmpty() ? full : metrics.elidedText(full, Qt::ElideLeft, layout.area.width());
    // A text cut at its head shows an ellipsis, then its tail.
    const qsizetype tail = commonTail(full, layout.shown);
    const qsizetype cut = full.size() - tail, ellipsis = layout.shown.size() - tail;
    const double width = std::min(metrics.horizontalAdvance(layout.shown), layout.area.width());
    double left = layout.area.x();
    if (field.textAlignment() == UITextAlignment::Center) left = layout.area.center().x() - width / 2;
    if (field.textAlignment() == UITextAlignment::Right) left = layout.area.right() - width;
    const auto xAt = [&](qsizetype position) {
        const qsizetype shownAt = position < cut ? ellipsis : position - cut + ellipsis;
        return left + metrics.horizontalAdvance(layout.shown.left(shownAt));
    };
    const qsizetype committedLength = QString::fromStdString(committed).size();
    layout.markedLeft = xAt(committedLength);
    layout.markedRight = xAt(full.size());
    const double x = xAt(committedLength + static_cast<qsizetype>(field.markedCaret()));
    const double h = field.font().lineHeight();
    const QRectF bounds = boundsOf(field);
    layout.caret = QRectF(x + 1, bounds.center().y() - h / 2, kCaretWidth, h);
    return layout;
}

TextViewLayout layoutTextView(const UITextView& view) {
    TextViewLayout layout;
    layout.area = toQt(view.textRect());
    layout.font = fontFor(view.font());
    layout.lineHeight = view.font().lineHeight();
    const std::u16string text = text::utf8ToUtf16(view.text());
    const std::u16string marked = text::utf8ToUtf16(view.markedText());
    const std::size_t at = std::min(view.selectedRange().location, text.size());
    const std::u16string before = text.substr(0, at);
    const std::u16string shown = before + marked + text.substr(at);
    layout.lines = wrapText(text::utf16ToUtf8(shown), view.font(), layout.area.width());

    const std::u32string all = codePointsOf(shown);
    std::vector<std::u32string> lines;
    for (const std::string& line : layout.lines) lines.push_back(codePointsOf(text::utf8ToUtf16(line)));
    const QFontMetricsF metrics(layout.font);
    const auto pointAt = [&](std::size_t utf16Offset) {
        const LinePosition p = positionIn(all, lines, codePointsOf(std::u16string_view(shown).substr(0, utf16Offset)).size());
        return QPointF(layout.area.x() + metrics.horizontalAdvance(toQString(p.before)),
                       layout.area.y() + layout.lineHeight * static_cast<double>(p.line));
    };
    const QPointF caret = pointAt(before.size() + std::min(view.markedCaret(), marked.size()));
    layout.caret = QRectF(caret.x() + 1, caret.y(), kCaretWidth, layout.lineHeight);
    if (!marked.empty()) {
        // The span line by line: to the line's end, whole lines, then to its end.
        const QPointF from = pointAt(before.size()), to = pointAt(before.size() + marked.size());
        for (double y = from.y(); y <= to.y() + 0.5; y += layout.lineHeight) {
            const auto line = static_cast<std::size_t>((y - layout.area.y()) / layout.lineHeight + 0.5);
            const double left = y == from.y() ? from.x() : layout.area.x();
            const double right = y + 0.5 >= to.y()
                                     ? to.x()
                                     : layout.area.x() + (line < lines.size() ? metrics.horizontalAdvance(toQString(lines[line])) : 0);
            layout.marked.emplace_back(QPointF(left, y), QPointF(right, y + layout.lineHeight));
        }
    }
    return layout;
}

QRectF caretRect(const UITextInput& input) {
    if (auto* field = dynamic_cast<const UITextField*>(&input)) return layoutField(*field).caret;
    if (auto* view = dynamic_cast<const UITextView*>(&input)) return layoutTextView(*view).caret;
    return {};
}

}  // namespace pv::paint
