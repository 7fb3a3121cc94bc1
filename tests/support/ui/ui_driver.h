// Driving and reading screens in tests: a fresh application with a key
// window on a virtual clock, finding views by text, id, tag or image,
// tapping and holding, typing, picking table rows, answering alerts and
// sheets, and moving time forward.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/message_compose_view_controller.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/table_view.h"
#include "ui/views/text_field.h"
#include "ui/views/window.h"

namespace pv::test {

// One per test: resets the application's shared state, switches the main
// loop to its virtual clock and makes a key window; undoes it afterwards.
class UIHarness {
public:
    UIHarness();
    ~UIHarness();
    UIHarness(const UIHarness&) = delete;
    UIHarness& operator=(const UIHarness&) = delete;

    UIWindow& window() { return *window_; }
    std::shared_ptr<UIWindow> windowPtr() { return window_; }
    // Puts the screen in the window as its root.
    void show(const UIViewControllerPtr& controller);
    // Moves the virtual clock; due timers, animations and posted work run.
    void advance(double seconds);
    // Runs posted work without moving the clock.
    void settle();

private:
    std::shared_ptr<UIWindow> window_;
};

// Text a view shows: a label's text, a button's title, a text field's text,
// a cell's text, a bar item's caption.
std::string visibleText(UIView& view);

// Depth-first, front-most last; hidden subtrees are skipped.
UIView* findByText(UIView& root, const std::string& text);
UIView* findById(UIView& root, const std::string& id);
UIView* findByTag(UIView& root, int tag);
UIView* findByImage(UIView& root, const std::string& imageName);
UIView* findByAccessibilityLabel(UIView& root, const std::string& label);
std::vector<UIView*> findAll(UIView& root, const std::function<bool(UIView&)>& match);

template <class T>
std::vector<T*> findAllOfClass(UIView& root) {
    std::vector<T*> out;
    for (UIView* v : findAll(root, [](UIView& v) { return dynamic_cast<T*>(&v) != nullptr; }))
        out.push_back(static_cast<T*>(v));
    return out;
}

// Touches, delivered through the view's window when it has one.
void tap(UIView& view);
void tapAt(UIView& view, CGPoint pointInView);
void touchDown(UIView& view, CGPoint pointInView);
// Ends the touch begun by touchDown, at a point in the same view.
void touchUp(UIView& view, CGPoint pointInView);
// Down, the clock moved by the seconds, then up inside.
void hold(UIHarness& harness, UIView& view, CGPoint pointInView, double seconds);
// Taps the first visible view showing the text; false when none.
bool tapText(UIView& root, const std::string& text);

// Text input.
void typeText(UITextField& field, const std::string& text);

// Tables: the rows' texts (scrolling through all of them), a row's cell,
// a tap on a row, on its accessory button.
std::vector<std::string> rowTexts(UITableView& table, int section = -1);
UITableViewCellPtr cellAt(UITableView& table, int section, int row);
void tapRow(UITableView& table, int section, int row);
void tapAccessory(UITableView& table, int section, int row);

// Screens: every controller reachable from the window's root (navigation
// stacks, tabs, modal screens), and the newest on-screen modal of a type.
std::vector<UIViewController*> allControllers(UIWindow& window);
template <class T>
std::shared_ptr<T> presented(UIWindow& window) {
    std::shared_ptr<T> found;
    for (UIViewController* c : allControllers(window))
        if (auto t = std::dynamic_pointer_cast<T>(c->modalViewController())) found = t;
    return found;
}

// Text messages. A harness starts on a device that can send text and
// accepts every message; the messages sent are kept in order.
struct SentTextMessage {
    std::vector<std::string> recipients;
    std::string body;
};
void allowTextMessages(bool accepted = true);
void forbidTextMessages();
const std::vector<SentTextMessage>& sentTextMessages();
// Finishes the composer on screen: Sent through its Send button (so through
// the device), Cancelled through Cancel, Failed as the device reports it.
// False when no composer is on screen.
bool finishComposer(UIWindow& window, MessageComposeResult result);

// Alerts and action sheets on screen, newest last.
std::vector<std::shared_ptr<UIModalPanel>> visiblePanels();
std::shared_ptr<UIAlertView> topAlert();
std::shared_ptr<UIActionSheet> topActionSheet();
// Answers the newest panel by button title or index; false when none.
bool answerPanel(const std::string& buttonTitle);
bool answerPanel(int buttonIndex);

}  // namespace pv::test
