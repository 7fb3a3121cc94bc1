/*
 * Converts points of views to key-window points and sends Qt mouse and wheel events at them to the
 * window, each handled before the call returns. Drags are a press, ten moves and a release at the
 * end point.
 */
#include "support/window/window_mouse.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace pv::test {

namespace {
QPointF qt(CGPoint p) { return {p.x, p.y}; }
}  // namespace

CGPoint WindowMouse::at(const UIView& view, CGPoint inView) { return view.convertPointToView(inView, nullptr); }

CGPoint WindowMouse::centreOf(const UIView& view) { return at(view, {view.bounds().midX(), view.bounds().midY()}); }

void WindowMouse::press(CGPoint p) {
    QMouseEvent e(QEvent::MouseButtonPress, qt(p), window_.mapToGlobal(qt(p)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &e);
}

void WindowMouse::moveTo(CGPoint p) {
    // A move reports no button changing but the left button held, as during a drag.
    QMouseEvent e(QEvent::MouseMove, qt(p), window_.mapToGlobal(qt(p)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &e);
}

void WindowMouse::release(CGPoint p) {
    QMouseEvent e(QEvent::MouseButtonRelease, qt(p), window_.mapToGlobal(qt(p)), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &e);
}

void WindowMouse::click(CGPoint p) {
    press(p);
    release(p);
}

void WindowMouse::drag(CGPoint from, CGPoint to) {
    press(from);
    // Ten equal steps; the last lands exactly on to, e.g. (0, 0) to (50, 100) passes (5, 10), (10,
    // 20) and so on.
    for (int i = 1; i <= 10; ++i) moveTo({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
    release(to);
}

void WindowMouse::wheel(CGPoint p, double notches) {
    // Notches may be fractional and the delta is truncated: 0.5 gives -60 and 0.004 gives 0.
    QWheelEvent e(qt(p), window_.mapToGlobal(qt(p)), QPoint(), QPoint(0, static_cast<int>(-120 * notches)), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window_, &e);
}

}  // namespace pv::test
