/*
 * Holds an input method's composing text, clamps its caret to the text's UTF-16 length and has the
 * view redraw on each change.
 */
#include "ui/views/text_input.h"

#include <algorithm>

#include "core/text.h"

namespace pv {

void UITextInput::setMarkedText(std::string text, std::size_t caret) {
    const std::size_t length = text::utf8ToUtf16(text).size();
    marked_ = std::move(text);
    markedCaret_ = std::min(caret, length);
    textInputChanged();
}

void UITextInput::unmarkText() {
    if (marked_.empty()) return;
    marked_.clear();
    markedCaret_ = 0;
    textInputChanged();
}

}  // namespace pv
