// What the window answers an input method about the text input being
// edited: whether it takes a method at all, the keyboard it asks for, and
// where its caret is, in the window's coordinates (Qt scales them with the
// window), so that the method's candidate list stands at the caret.
#pragma once

#include <QVariant>

namespace pv {

class UITextInput;

// A secure (password) field takes no input method: what is typed there
// goes to no method, as keys of their own.
bool takesInputMethod(const UITextInput* input);
Qt::InputMethodHints inputMethodHints(const UITextInput& input);
// The answer to one query; an invalid value when there is none.
QVariant answerInputMethodQuery(const UITextInput* input, Qt::InputMethodQuery query);

}  // namespace pv
