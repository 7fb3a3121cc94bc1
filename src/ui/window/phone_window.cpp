#include "ui/window/phone_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QWheelEvent>

#include "core/run_loop.h"
#include "ui/services/screen.h"
#include "ui/views/text_input.h"
#include "ui/window/input_method_query.h"

namespace pv {

namespace {
constexpr int kFrameMs = 33;

CGPoint pointOf(const QPointF& p) { return {p.x(), p.y()}; }

// Ctrl+V and Shift+Insert, and whatever else the desktop pastes with.
bool isPaste(const QKeyEvent& event) {
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    return event.matches(QKeySequence::Paste) || event.key() == Qt::Key_Paste ||
           (event.key() == Qt::Key_V && mods == Qt::ControlModifier) ||
           (event.key() == Qt::Key_Insert && mods == Qt::ShiftModifier);
}

// Where the input method's caret stands in its composing text (UTF-16);
// at its end when the method shows none (fcitx5 hides its own).
std::size_t composingCaret(const QInputMethodEvent& event) {
    for (const QInputMethodEvent::Attribute& a : event.attributes())
        if (a.type == QInputMethodEvent::Cursor && a.start >= 0 && a.length > 0) return static_cast<std::size_t>(a.start);
    return static_cast<std::size_t>(event.preeditString().size());
}
}  // namespace

PhoneWindow::PhoneWindow(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Parlavox"));
    setFixedSize(static_cast<int>(kScreenWidth), static_cast<int>(kScreenHeight));
    setFocusPolicy(Qt::StrongFocus);
    // Asked for while a field or text view is edited (syncInputMethod).
    setAttribute(Qt::WA_InputMethodEnabled, false);
    inputMethodSync_.setSingleShot(true);
    inputMethodSync_.setInterval(0);
    QObject::connect(&inputMethodSync_, &QTimer::timeout, this, [this] { syncInputMethod(); });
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
    // Editing may have begun or ended without input (a reply, a timer).
    inputMethodSync_.start();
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
    // A press beside the text being composed ends the composition: none of
    // it goes into the field.
    if (const auto editing = editing_.lock()) {
        const CGPoint p = editing->convertPointFromView(pointOf(event->position()), nullptr);
        if (!editing->pointInside(p, nullptr)) dropComposition();
    }
    touches_.press(pointOf(event->position()), 1, seconds());
    syncInputMethod();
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
    // A drag may scroll what is edited: the method's window follows the caret.
    syncInputMethod();
    update();
}

void PhoneWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    touches_.release(pointOf(event->position()), seconds());
    syncInputMethod();
    update();
}

void PhoneWindow::wheelEvent(QWheelEvent* event) {
    // A wheel notch (120) scrolls three 13-point lines, or the touchpad's own pixels.
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0 * 40.0 : QPointF(event->pixelDelta());
    touches_.wheel(pointOf(event->position()), -delta.x(), -delta.y());
    syncInputMethod();
    update();
}

void PhoneWindow::keyPressEvent(QKeyEvent* event) {
    bool taken = false;
    if (isPaste(*event)) {
        // Only into what is edited: the clipboard's text, as typed.
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        if (!text.isEmpty()) keys_.paste(text.toStdString());
        syncInputMethod();
        update();
        return;
    }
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
    syncInputMethod();
    update();
}

void PhoneWindow::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
    if (resetting_) return;
    // What the method sends belongs to the field it composes in. When the
    // editing moved since the method was last told (a reply, a timer), it
    // was composing for the field left behind: that composition is dropped,
    // and none of it goes into the field edited now.
    if (syncInputMethod()) {
        update();
        return;
    }
    if (!event->commitString().isEmpty()) keys_.commitText(event->commitString().toStdString());
    keys_.composeText(event->preeditString().toStdString(), composingCaret(*event));
    syncInputMethod();
    update();
}

QVariant PhoneWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    return answerInputMethodQuery(keys_.textInput(), query);
}

bool PhoneWindow::syncInputMethod() {
    UITextInput* input = keys_.textInput();
    auto* view = dynamic_cast<UIView*>(input);
    QInputMethod* method = QGuiApplication::inputMethod();
    const bool enabled = takesInputMethod(input);
    bool changed = false, moved = false;
    if (const auto was = editing_.lock(); was.get() != view) {
        // A composition stays with the field it began in: the method forgets
        // it rather than commit it anywhere.
        if (auto* old = dynamic_cast<UITextInput*>(was.get())) old->unmarkText();
        editing_ = view ? std::weak_ptr<UIView>(view->sharedPtr()) : std::weak_ptr<UIView>();
        resetInputMethod();
        changed = moved = true;
    }
    if (enabled != toldEnabled_) {
        toldEnabled_ = enabled;
        // Qt tells the method when the window has the focus, and has it
        // commit what it composes when switched off: nothing is left by now.
        resetting_ = true;
        setAttribute(Qt::WA_InputMethodEnabled, enabled);
        resetting_ = false;
        changed = true;
    }
    const QRectF caret = enabled ? inputMethodQuery(Qt::ImCursorRectangle).toRectF() : QRectF();
    if (changed) {
        toldCaret_ = caret;
        method->update(Qt::ImEnabled | Qt::ImHints | Qt::ImFont | Qt::ImQueryInput | Qt::ImInputItemClipRectangle);
    } else if (caret != toldCaret_) {
        toldCaret_ = caret;
        method->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImInputItemClipRectangle);
    }
    return moved;
}

void PhoneWindow::dropComposition() {
    const auto editing = editing_.lock();
    auto* input = dynamic_cast<UITextInput*>(editing.get());
    if (!input || !input->hasMarkedText()) return;
    input->unmarkText();
    // The method forgets it too, rather than commit it later.
    resetInputMethod();
}

void PhoneWindow::resetInputMethod() {
    resetting_ = true;
    QGuiApplication::inputMethod()->reset();
    resetting_ = false;
}

void PhoneWindow::focusOutEvent(QFocusEvent* event) {
    // A touch in progress when the pointer goes elsewhere ends, cancelled;
    // so does a composition, before the method is told of the focus.
    touches_.cancel(seconds());
    dropComposition();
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
