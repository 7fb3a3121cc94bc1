#include "ui/window/phone_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QWheelEvent>

#include "core/run_loop.h"
#include "ui/services/screen.h"

namespace pv {

namespace {
constexpr int kFrameMs = 33;

CGPoint pointOf(const QPointF& p) { return {p.x(), p.y()}; }
}  // namespace

PhoneWindow::PhoneWindow(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Parlavox"));
    setFixedSize(static_cast<int>(kScreenWidth), static_cast<int>(kScreenHeight));
    setFocusPolicy(Qt::StrongFocus);
    // The whole screen is painted every time: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    clock_ = [] { return QTime::currentTime().toString(QStringLiteral("HH:mm")).toStdString(); };
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });
    clockTimer_.setSingleShot(true);
    QObject::connect(&clockTimer_, &QTimer::timeout, this, [this] {
        update();
        scheduleClockTick();
    });
    scheduleClockTick();
}

PhoneWindow::~PhoneWindow() = default;

// The main loop's clock: animations and touches are timed on it.
double PhoneWindow::seconds() const {
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

void PhoneWindow::scheduleClockTick() {
    const QTime now = QTime::currentTime();
    clockTimer_.start((60 - now.second()) * 1000 - now.msec() + 50);
}

void PhoneWindow::screenChanged() {
    // Layout run by a paint reports changes it makes itself; they are drawn.
    if (painting_) return;
    update();
}

void PhoneWindow::paintEvent(QPaintEvent*) {
    painting_ = true;
    QPainter painter(this);
    renderer_.render(painter, {clock_ ? clock_() : std::string()}, seconds());
    painter.end();
    painting_ = false;
    ++paints_;
    if (renderer_.wantsAnimationFrames() && !minimized_) frameTimer_.start();
}

void PhoneWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    touches_.press(pointOf(event->position()), 1, seconds());
    update();
}

void PhoneWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    touches_.press(pointOf(event->position()), 2, seconds());
    update();
}

void PhoneWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    touches_.move(pointOf(event->position()), seconds());
    update();
}

void PhoneWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    touches_.release(pointOf(event->position()), seconds());
    update();
}

void PhoneWindow::wheelEvent(QWheelEvent* event) {
    // A wheel notch (120) scrolls three 13-point lines, or the touchpad's own pixels.
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0 * 40.0 : QPointF(event->pixelDelta());
    touches_.wheel(pointOf(event->position()), -delta.x(), -delta.y());
    update();
}

void PhoneWindow::keyPressEvent(QKeyEvent* event) {
    bool taken = false;
    switch (event->key()) {
        case Qt::Key_Escape: taken = keys_.back(); break;
        case Qt::Key_Home:
            if (actions_.home) actions_.home();
            taken = true;
            break;
        case Qt::Key_Backspace: taken = keys_.backspace(); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: taken = keys_.enter(); break;
        default: taken = keys_.type(event->text().toStdString()); break;
    }
    if (!taken) QWidget::keyPressEvent(event);
    update();
}

void PhoneWindow::focusOutEvent(QFocusEvent* event) {
    // A touch in progress when the pointer goes elsewhere ends, cancelled.
    touches_.cancel(seconds());
    QWidget::focusOutEvent(event);
}

void PhoneWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (actions_.close) actions_.close();
}

void PhoneWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimized = isMinimized();
        if (minimized != minimized_) {
            minimized_ = minimized;
            if (minimized) touches_.cancel(seconds());
            if (actions_.minimized) actions_.minimized(minimized);
            if (!minimized) update();
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace pv
