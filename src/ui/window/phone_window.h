// The desktop window that shows the phone's screen: 320 x 480 points, which
// Qt scales on high-density displays. It draws the screen when the views
// report a change, and turns mouse and keyboard into touches, text and the
// phone's keys: Escape is back, Home is the home button. While a field or
// text view is being edited it takes the desktop's input method, and the
// clipboard's text with Ctrl+V or Shift+Insert.
#pragma once

#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/input/key_input.h"
#include "ui/window/screen_renderer.h"
#include "ui/input/touch_input.h"

namespace pv {

class PhoneWindow : public QWidget {
public:
    struct Actions {
        std::function<void()> home;            // the phone's home button
        std::function<void()> close;           // the window was closed
        std::function<void(bool)> minimized;   // minimised, or shown again
    };

    explicit PhoneWindow(Actions actions, QWidget* parent = nullptr);
    ~PhoneWindow() override;

    // Something on screen may have changed: draw on the next pass.
    void screenChanged();
    ScreenRenderer& renderer() { return renderer_; }
    std::uint64_t paintCount() const { return paints_; }
    // The status bar's time; tests fix it.
    void setClock(std::function<std::string()> clock) { clock_ = std::move(clock); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double seconds() const;
    void scheduleClockTick();
    // Tells Qt's input method what is edited now: whether a method is
    // wanted, and where the caret went. A composition does not follow the
    // editing to another field, nor outlive it. True when the editing moved
    // (or ended) since the method was last told.
    bool syncInputMethod();
    // The composition under way ends, dropped, here and in the method.
    void dropComposition();
    // Asks the method to forget its composition. A method may answer by
    // committing it at once; that commit is not taken.
    void resetInputMethod();

    Actions actions_;
    ScreenRenderer renderer_;
    TouchInput touches_;
    KeyInput keys_;
    QTimer frameTimer_;   // animation frames while something moves by itself
    QTimer clockTimer_;   // the status bar's minute
    QTimer inputMethodSync_;  // after the screen changed by itself
    std::weak_ptr<UIView> editing_;  // what the input method was told of
    bool toldEnabled_ = false;
    bool resetting_ = false;
    QRectF toldCaret_;
    std::function<std::string()> clock_;
    bool painting_ = false;
    bool minimized_ = false;
    std::uint64_t paints_ = 0;
};

}  // namespace pv
