// Keyboard input as the phone has it: text goes to the text input that is
// first responder (a field or a text view); when nothing is being edited,
// characters, Backspace and Return go to the screen drawn on top, whoever
// presented it, as touches do (a dial pad takes digits). The phone's back
// key takes that screen back: it answers the alert or sheet on top with its
// cancel button, else cancels a search under way, else ends editing, else
// presses the back button of the screen's navigation bar, or the Cancel a
// screen that edits or picks shows there. (Home is the front end's: it
// sends the application to the background.)
#pragma once

#include <string>

namespace pv {

class KeyInput {
public:
    // Each answers whether something took the key.
    bool type(const std::string& utf8);
    bool backspace();
    bool enter();
    bool back();
};

}  // namespace pv
