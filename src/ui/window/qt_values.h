// Conversions from the view layer's values to Qt's: points, rectangles,
// colours, transforms and fonts. Every font is WenQuanYi Micro Hei, chosen
// by name, at the view's point size (one point is one device-independent
// pixel), so Chinese and Latin text look the same on every machine.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include "ui/graphics/color.h"
#include "ui/graphics/font.h"
#include "ui/graphics/geometry.h"

namespace pv::paint {

inline constexpr const char* kFontFamily = "WenQuanYi Micro Hei";

inline QPointF toQt(CGPoint p) { return {p.x, p.y}; }
inline QRectF toQt(const CGRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
inline QTransform toQt(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
QColor toQt(const UIColor& c);

// The font at its own size, or at pointSize when given (labels that shrink
// their text to fit).
QFont fontFor(const UIFont& font, double pointSize = -1);

}  // namespace pv::paint
