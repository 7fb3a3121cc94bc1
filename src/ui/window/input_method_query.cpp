/*
 * Answers Qt's input-method queries for the UITextInput being edited. It reports whether a method
 * is enabled and the hints derived from the input's keyboard type and text traits. It also gives
 * the caret and clip rectangles in the desktop window's coordinates and the input's font; any
 * other query gets an invalid QVariant.
 */
#include "ui/window/input_method_query.h"

#include <QFont>
#include <QRectF>

#include "ui/views/text_view.h"
#include "ui/views/window.h"
#include "ui/window/qt_values.h"
#include "ui/window/text_input_layout.h"

namespace pv {

namespace {

// Every UITextInput passed here must be a UIView; a dynamic_cast on a reference throws
// std::bad_cast otherwise.
const UIView& viewOf(const UITextInput& input) { return dynamic_cast<const UIView&>(input); }

// A rectangle of the view in the window's coordinates: its window's frame
// is where the window draws that window.
QRectF inWindow(const UITextInput& input, const QRectF& rect) {
    const UIView& view = viewOf(input);
    const CGRect r = view.convertRectToView(CGRect(rect.x(), rect.y(), rect.width(), rect.height()), nullptr);
    // A view outside any window gets no offset.
    const CGPoint origin = view.window() ? view.window()->frame().origin : CGPoint{};
    return paint::toQt(r).translated(origin.x, origin.y);
}

QFont fontOf(const UITextInput& input) {
    if (auto* field = dynamic_cast<const UITextField*>(&input)) return paint::fontFor(field->font());
    if (auto* view = dynamic_cast<const UITextView*>(&input)) return paint::fontFor(view->font());
    // Inputs that are neither text fields nor text views get a default QFont.
    return {};
}

}  // namespace

bool takesInputMethod(const UITextInput* input) { return input && !input->isSecureTextEntry(); }

Qt::InputMethodHints inputMethodHints(const UITextInput& input) {
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (input.isMultiLine()) hints |= Qt::ImhMultiLine;
    // Secure entry hides the text and turns off prediction and automatic capitals, whatever the
    // other traits say.
    if (input.isSecureTextEntry())
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    switch (input.keyboardType()) {
        case UIKeyboardType::NumberPad: hints |= Qt::ImhDigitsOnly; break;
        case UIKeyboardType::PhonePad: hints |= Qt::ImhDialableCharactersOnly; break;
        case UIKeyboardType::NumbersAndPunctuation: hints |= Qt::ImhPreferNumbers; break;
        case UIKeyboardType::EmailAddress: hints |= Qt::ImhEmailCharactersOnly; break;
        case UIKeyboardType::URL: hints |= Qt::ImhUrlCharactersOnly; break;
        // The contacts' search asks for an ASCII keyboard, yet takes Chinese
        // names: the method keeps its language there.
        default: break;
    }
    if (input.autocorrectionType() == UITextAutocorrectionType::No) hints |= Qt::ImhNoPredictiveText;
    if (input.autocapitalizationType() == UITextAutocapitalizationType::None) hints |= Qt::ImhNoAutoUppercase;
    return hints;
}

QVariant answerInputMethodQuery(const UITextInput* input, Qt::InputMethodQuery query) {
    // The enabled query is answered even with no input (false); every other query then gets an
    // invalid value.
    if (query == Qt::ImEnabled) return takesInputMethod(input);
    if (!input) return {};
    switch (query) {
        case Qt::ImHints: return static_cast<int>(inputMethodHints(*input));
        case Qt::ImCursorRectangle:
        // There is no separate selection anchor, so both rectangles are the caret's.
        case Qt::ImAnchorRectangle: return inWindow(*input, paint::caretRect(*input));
        case Qt::ImInputItemClipRectangle: return inWindow(*input, paint::toQt(viewOf(*input).bounds()));
        case Qt::ImFont: return fontOf(*input);
        default: return {};
    }
}

}  // namespace pv
