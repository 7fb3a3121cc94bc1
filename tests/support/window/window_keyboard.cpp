/*
 * Sends key presses to a PhoneWindow, each handled before the call returns; type splits UTF-8 text
 * into characters, keeping surrogate pairs together, and sends one key per character.
 */
#include "support/window/window_keyboard.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace pv::test {

void WindowKeyboard::key(int code, const QString& text) {
    QKeyEvent e(QEvent::KeyPress, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window_, &e);
}

void WindowKeyboard::type(const std::string& utf8) {
    const QString text = QString::fromStdString(utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        // ASCII characters use their upper-case code as key; anything else is key 0 with its text.
        key(one.size() == 1 && one[0].unicode() < 0x80 ? one[0].toUpper().unicode() : 0, one);
        i += n - 1;
    }
}

}  // namespace pv::test
