// Keyboard input as the phone has it, going where touches go. Text goes to
// the text input that is first responder (a field or a text view) while a
// touch could reach it; when nothing reachable is being edited, characters,
// Backspace and Return go to the screen drawn on top, whoever presented it
// (a dial pad takes digits). While an alert or sheet is on top they go
// nowhere, and nothing beneath another screen (an incoming call) or an
// overlay that takes touches (a progress overlay) hears them. The phone's
// back key takes that screen back: it answers the alert or sheet on top
// with its cancel button, else cancels a search under way, else ends
// editing, else presses the back button of the screen's navigation bar, or
// the Cancel a screen that edits or picks shows there; each only where a
// tap could press it. (Home is the front end's: it sends the application
// to the background.) An input method's text and a paste go only to the
// text input being edited, through the same gate as typing.
#pragma once

#include <cstddef>
#include <string>

namespace pv {

class UITextInput;

class KeyInput {
public:
    // Each answers whether something took the key.
    bool type(const std::string& utf8);
    bool backspace();
    bool enter();
    bool back();

    // The field or text view being edited that typing reaches now, or null.
    UITextInput* textInput() const;
    // An input method's committed text goes in as typing does; its text
    // still being composed shows at the caret (empty: the composition
    // ended), the caret at a UTF-16 offset in it.
    bool commitText(const std::string& utf8);
    bool composeText(const std::string& utf8, std::size_t caret);
    // The clipboard's text, as typing it would: a one-line field takes its
    // lines joined by blanks, and no line break ends the editing.
    bool paste(const std::string& utf8);
};

}  // namespace pv
