// Where a field or a text view shows its text, the text an input method is
// composing and the caret: one layout for the drawing and for the caret
// rectangle the window gives the input method, so that the method's
// candidate list stands where the caret is drawn.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <string>
#include <vector>

#include "ui/views/text_field.h"
#include "ui/views/text_view.h"

namespace pv::paint {

// A field: one line, cut at its head when it is too long, so that the end,
// where typing goes, stays in view.
struct FieldLayout {
    QFont font;
    double pointSize = -1;  // the font's own size when negative
    QString shown;          // the text drawn (secure text as dots), the composing text after it
    QRectF area;            // drawn in, aligned as the field says
    double markedLeft = 0, markedRight = 0;  // the composing text's span (equal: none)
    QRectF caret;
};
FieldLayout layoutField(const UITextField& field);

// A text view: its lines (wrapped by words, the composing text standing at
// the caret) from the top of its text area, in the view's own coordinates,
// which scroll with it.
struct TextViewLayout {
    QFont font;
    std::vector<std::string> lines;
    QRectF area;
    double lineHeight = 0;
    std::vector<QRectF> marked;  // the composing text's span on each line it takes
    QRectF caret;
};
TextViewLayout layoutTextView(const UITextView& view);

// The caret of either, in the view's own coordinates.
QRectF caretRect(const UITextInput& input);

}  // namespace pv::paint
