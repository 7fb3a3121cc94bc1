// A person's keyboard on the phone window: key presses sent to the window as
// Qt events, so they take the window's own key input (text to the field
// being edited, Escape as the back key).
#pragma once

#include <QString>

#include <string>

#include "ui/window/phone_window.h"

namespace pv::test {

class WindowKeyboard {
public:
    explicit WindowKeyboard(PhoneWindow& window) : window_(window) {}

    // One key: its code and the text it types (none for Escape, Backspace...).
    void key(int code, const QString& text = {});
    // Every character of the text as a key of its own.
    void type(const std::string& utf8);

private:
    PhoneWindow& window_;
};

}  // namespace pv::test
