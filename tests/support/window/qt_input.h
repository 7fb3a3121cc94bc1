// Mouse, wheel and keys sent to a phone window as Qt delivers them, for
// tests that go the whole way from Qt's events to the screens.
#pragma once

#include <QPointF>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "ui/views/view.h"

namespace pv::test {

// Where a point of a view (in the key window) is in the phone window.
QPointF windowPointOf(UIView& view, CGPoint pointInView);
QPointF windowCentreOf(UIView& view);

void qtPress(QWidget& window, QPointF at);
void qtDrag(QWidget& window, QPointF to);  // a move with the button held
void qtRelease(QWidget& window, QPointF at);
void qtClick(QWidget& window, QPointF at);
// Pressed, moved there in small steps, released.
void qtDragAcross(QWidget& window, QPointF from, QPointF to);
// Wheel notches; positive ones move towards the end of the content.
void qtWheel(QWidget& window, QPointF at, int notches);
// One key, with the text it types (none for Backspace, Return, Escape).
void qtKey(QWidget& window, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// One key event per character, as typing them does.
void qtType(QWidget& window, const QString& text);

// An input method: the text it is composing (the caret after the given
// number of UTF-16 units, at its end by default), and the text it commits,
// which ends the composition.
void qtCompose(QWidget& window, const QString& text, int caret = -1);
void qtCommit(QWidget& window, const QString& text);
// What the window answers an input method (a QInputMethodQueryEvent).
QVariant qtQuery(QWidget& window, Qt::InputMethodQuery query);

}  // namespace pv::test
