// Text as labels, fields and bars show it: lines of one font and colour in
// a rectangle, aligned, cut to fit by the line-break mode, with an optional
// shadow.
#pragma once

#include <QPainter>

#include <optional>
#include <string>
#include <vector>

#include "ui/graphics/graphics_context.h"
#include "ui/graphics/text_measure.h"

namespace pv::paint {

struct TextStyle {
    UIFont font;
    double pointSize = -1;  // the font's own size when negative
    QColor color = Qt::black;
    UITextAlignment alignment = UITextAlignment::Left;
    UILineBreakMode lineBreak = UILineBreakMode::TailTruncation;
    std::optional<QColor> shadow;
    QPointF shadowOffset{0, -1};
};

// The lines stacked from the top of the rectangle, or centred in its height.
void drawLines(QPainter& p, const std::vector<std::string>& lines, const QRectF& rect, const TextStyle& style,
               bool centreVertically = true);

// One line, cut to the width by the style's line-break mode.
void drawLine(QPainter& p, const std::string& text, const QRectF& rect, const TextStyle& style);

}  // namespace pv::paint
