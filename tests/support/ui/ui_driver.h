// Driving and reading screens in tests as a person does: a fresh
// application with a key window on a virtual clock, finding views by text,
// id, tag or image, and acting only through the window's own input entry
// points (the touch input, with its hit testing, and the key input that the
// desktop front end calls). A tap goes to the point where the view is seen;
// when something else would take it there, the test fails naming both. A
// row or button out of sight is first scrolled into sight with wheel steps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/bar_items.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/controllers/search_display_controller.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/switch.h"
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

// Touches, by the key window's touch input at the point where the view is
// seen (its visible middle, or the given point of it).
void tap(UIView& view);
void tapAt(UIView& view, CGPoint pointInView);
void touchDown(UIView& view, CGPoint pointInView);
// Ends the touch begun by touchDown, at a point of the view.
void touchUp(UIView& view, CGPoint pointInView);
// Down, the clock moved by the seconds, then up inside.
void hold(UIHarness& harness, UIView& view, CGPoint pointInView, double seconds);
// Taps the first visible view showing the text; false when none.
bool tapText(UIView& root, const std::string& text);
// Presses at one point of the view, moves in steps to the other and
// releases there (both in the view's coordinates when the drag starts).
void drag(UIView& view, CGPoint from, CGPoint to, int steps = 8);
// Wheel steps over the view (one notch is 40 points); positive steps move
// towards the end of the content.
void wheel(UIView& over, double steps);

// Keys, by the key input: text goes to the field being edited, or else to
// the front-most screen; each answers whether something took it.
bool typeKeys(const std::string& text);
bool pressBackspace();
bool pressReturn();
// An input method's committed text, and a paste of the clipboard's text:
// both only into the text input being edited.
bool commitComposedText(const std::string& text);
bool pasteText(const std::string& text);
// The back key (Escape in the window).
bool pressBack();
// Taps the field unless it is being edited, then types the text.
void typeText(UITextField& field, const std::string& text);
// The same, after Backspace has emptied the field.
void retypeText(UITextField& field, const std::string& text);

// Bars: a tab by its caption, a segment by its title or index, a bar
// button item where its bar shows it; false when it is not on screen.
bool selectTab(UIWindow& window, const std::string& caption);
bool selectSegment(UISegmentedControl& control, const std::string& title);
bool selectSegment(UISegmentedControl& control, int index);
bool tapBarItem(UIWindow& window, const UIBarButtonItem& item);
// The back button of the front-most navigation bar.
bool tapBack(UIWindow& window);

// Search: taps into the bar, clears what it holds with Backspace and types
// the text; cancelSearch taps the bar's Cancel button.
void search(UISearchBar& bar, const std::string& text);
bool cancelSearch(UISearchBar& bar);

// Tables. Reading scrolls rows into sight with the wheel, as a person
// reading the list does, and leaves the list where that scrolling ended.
std::vector<std::string> rowTexts(UITableView& table, int section = -1);
UITableViewCellPtr cellAt(UITableView& table, int section, int row);
void tapRow(UITableView& table, int section, int row);
void tapAccessory(UITableView& table, int section, int row);
// A tap on a title of the table's section index.
bool tapSectionIndex(UITableView& table, const std::string& title);
// A press on the first title, dragged (drifting sideways on the way) to
// each next one and released on the last; reached is told each title as
// the finger gets there.
bool dragAlongSectionIndex(UITableView& table, const std::vector<std::string>& titles,
                           const std::function<void(const std::string&)>& reached = nullptr);

// Screens: every controller reachable from the window's root and its other
// layers (navigation stacks, tabs, modal screens), and the newest on-screen modal of a type.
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
// Finishes the composer on screen through its buttons: Sent by Send,
// Cancelled by Cancel. (A message the device refuses stays in the
// composer: Send then finishes nothing.) False when no composer is on
// screen.
bool finishComposer(UIWindow& window, MessageComposeResult result);

// Alerts and action sheets on screen, newest last.
std::vector<std::shared_ptr<UIModalPanel>> visiblePanels();
std::shared_ptr<UIAlertView> topAlert();
std::shared_ptr<UIActionSheet> topActionSheet();
// Taps the newest panel's button by title or index; false when none.
bool answerPanel(const std::string& buttonTitle);
bool answerPanel(int buttonIndex);

}  // namespace pv::test
