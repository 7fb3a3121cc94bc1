// What a view that takes typed text (a field, a text view) offers the input
// path: text in at the caret, Backspace, Return, the keyboard it asks for,
// and the text an input method is still composing. That composing text is
// shown at the caret but is no part of the view's text: nothing that
// watches the text (a delegate's rules, a search as you type) sees it until
// the method commits it, and it goes when editing ends.
#pragma once

#include <cstddef>
#include <string>

#include "ui/graphics/geometry.h"

namespace pv {

enum class UIKeyboardType { Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress };
enum class UITextAutocorrectionType { Default = 0, No, Yes };
enum class UITextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };

// A range of UTF-16 code units, as the platform counts text.
struct NSRange {
    std::size_t location = 0, length = 0;
};

class UITextInput {
public:
    virtual ~UITextInput() = default;

    // Being edited now, and so taking text.
    virtual bool isTakingText() const = 0;
    // Lines of their own (a text view), or one line (a field).
    virtual bool isMultiLine() const = 0;
    // The committed text, and where the caret stands in it (a selection
    // is replaced by what is typed).
    virtual const std::string& text() const = 0;
    virtual NSRange selectedRange() const = 0;

    // Text in at the caret as typing it does; false when the view refused
    // some of it.
    virtual bool insertText(const std::string& text) = 0;
    // Removes the selection, else the one character before the caret as
    // the reader sees it (an emoji, a letter with its accent).
    virtual void deleteBackward() = 0;
    virtual void pressReturn() = 0;

    // The keyboard the view asks for.
    virtual bool isSecureTextEntry() const { return false; }
    virtual UIKeyboardType keyboardType() const { return UIKeyboardType::Default; }
    virtual UITextAutocorrectionType autocorrectionType() const { return UITextAutocorrectionType::Default; }
    virtual UITextAutocapitalizationType autocapitalizationType() const {
        return UITextAutocapitalizationType::Sentences;
    }
    // The area the view's text is drawn in, in its own coordinates.
    virtual CGRect textRect() const = 0;

    // The text an input method is composing, shown at the caret, and the
    // caret within it (UTF-16 units).
    const std::string& markedText() const { return marked_; }
    std::size_t markedCaret() const { return markedCaret_; }
    bool hasMarkedText() const { return !marked_.empty(); }
    // Empty text ends the composition, as unmarkText does.
    void setMarkedText(std::string text, std::size_t caret);
    void unmarkText();

protected:
    // The view draws again.
    virtual void textInputChanged() = 0;

private:
    std::string marked_;
    std::size_t markedCaret_ = 0;
};

}  // namespace pv
