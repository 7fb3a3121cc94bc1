/*
 * Builds Qt mouse, wheel, key and input-method events and delivers each with
 * QCoreApplication::sendEvent, so the window's handlers run before the call returns. Points of
 * views become window points through the key window's coordinates. A drag is a press, ten moves
 * and a release; typing sends one key press per character and no releases.
 */
#include "support/window/qt_input.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace pv::test {

namespace {

void sendMouse(QWidget& window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    // Both local and global positions come from the same point, mapped through the window, so they
    // agree.
    QMouseEvent e(type, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &e);
}

}  // namespace

QPointF windowPointOf(UIView& view, CGPoint pointInView) {
    // The window shows the key window's coordinates one to one.
    const CGPoint p = view.convertPointToView(pointInView, nullptr);
    return {p.x, p.y};
}

QPointF windowCentreOf(UIView& view) {
    return windowPointOf(view, {view.bounds().midX(), view.bounds().midY()});
}

void qtPress(QWidget& window, QPointF at) {
    sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

void qtDrag(QWidget& window, QPointF to) { sendMouse(window, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }

void qtRelease(QWidget& window, QPointF at) {
    sendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void qtClick(QWidget& window, QPointF at) {
    qtPress(window, at);
    qtRelease(window, at);
}

void qtDragAcross(QWidget& window, QPointF from, QPointF to) {
    qtPress(window, from);
    // Ten equal steps ending exactly on to: from (0, 0) to (100, 50) moves to (10, 5), (20, 10)
    // and so on up to (100, 50).
    for (int i = 1; i <= 10; ++i) qtDrag(window, from + (to - from) * i / 10.0);
    qtRelease(window, to);
}

void qtWheel(QWidget& window, QPointF at, int notches) {
    // One notch is 120 units of angle delta; the sign is flipped, so notches = 2 gives a delta of
    // -240, which Qt reads as scrolling down, towards the end of the content.
    QWheelEvent e(at, window.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &e);
}

void qtKey(QWidget& window, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    QKeyEvent e(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &e);
}

void qtType(QWidget& window, const QString& text) {
    // Qt's key codes are the upper-case ASCII characters; other text has none.
    // A character beyond the BMP is one key whose text is its surrogate pair.
    for (qsizetype i = 0; i < text.size();) {
        // Two units only when a high surrogate has one after it; a high surrogate at the very end
        // is sent alone.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QChar c = text[i];
        // For example "a" is sent as key 65 ('A') with text "a", while "é" or a surrogate pair is
        // sent as key 0 with its text.
        qtKey(window, n == 1 && c.unicode() < 128 ? c.toUpper().unicode() : 0, text.mid(i, n));
        i += n;
    }
}

void qtCompose(QWidget& window, const QString& text, int caret) {
    const QList<QInputMethodEvent::Attribute> attributes{
        {QInputMethodEvent::Cursor, caret < 0 ? static_cast<int>(text.size()) : caret, 1, QVariant()}};
    QInputMethodEvent e(text, attributes);
    QCoreApplication::sendEvent(&window, &e);
}

void qtCommit(QWidget& window, const QString& text) {
    // No preedit text, so committing also clears the composition.
    QInputMethodEvent e;
    e.setCommitString(text);
    QCoreApplication::sendEvent(&window, &e);
}

QVariant qtQuery(QWidget& window, Qt::InputMethodQuery query) {
    QInputMethodQueryEvent e(query);
    QCoreApplication::sendEvent(&window, &e);
    // The value is read back after the window's handler has filled it in during sendEvent.
    return e.value(query);
}

}  // namespace pv::test
