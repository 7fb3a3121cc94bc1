// Mouse and keyboard in the phone window reach the views as a user's
// touches, typing and keys.
#include <gtest/gtest.h>

#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/button.h"
#include "ui/views/text_field.h"
#include "ui/window/phone_window.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

class WindowInput : public ::testing::Test {
protected:

    // Press, drag and release do not settle, so a test can check state in the middle of a touch;
    // click and key settle after each event.
    void press(QPointF p) { test::qtPress(window_, p); }
    void drag(QPointF p) { test::qtDrag(window_, p); }
    void release(QPointF p) { test::qtRelease(window_, p); }
    void click(QPointF p) {
        test::qtClick(window_, p);
        ui_.settle();
    }
    // A point of a view, in the window's (screen) coordinates.
    QPointF at(UIView& view, CGPoint inView) { return test::windowPointOf(view, inView); }
    QPointF centreOf(UIView& view) { return test::windowCentreOf(view); }
    void key(int code, const QString& text = {}) {
        test::qtKey(window_, code, text);
        ui_.settle();
    }

    // Members start up in declaration order, so this comma expression creates the Qt application
    // before the harness and the window are built.
    bool qt_ = (test::ensureQtApplication(), true);  // before any widget
    test::UIHarness ui_;
    int homes_ = 0;
    // The first action counts Home presses; the other two are left empty.
    PhoneWindow window_{PhoneWindow::Actions{[this] { ++homes_; }, {}, {}}};
};

TEST_F(WindowInput, AClickOnAButtonRunsItsActionOnce) {
    auto screen = std::make_shared<UIViewController>();
    auto button = std::make_shared<UIButton>(CGRect(20, 100, 280, 44), UIButtonType::RoundedRect);
    button->setTitle("下一步", UIControlStateNormal);
    std::vector<std::string> events;
    button->addTarget(UIControlEventTouchDown, [&](UIControl&, UIEvent*) { events.push_back("down"); });
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl& c, UIEvent*) {
        events.push_back(static_cast<UIButton&>(c).isHighlighted() ? "up highlighted" : "up");
    });
    screen->view()->addSubview(button);
    ui_.show(screen);

    press(centreOf(*button));
    // A press alone, with no release yet, must already highlight the button.
    EXPECT_TRUE(button->isHighlighted());
    release(centreOf(*button));
    // Touch-down and touch-up-inside each fire once, and the up handler sees the highlight already
    // cleared.
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));

    // Beside the button: nothing.
    click(at(*button, {-5, -30}));
    EXPECT_EQ(events.size(), 2u);
}

// Counts Return presses and returns true.
class Delegate : public UITextFieldDelegate {
public:
    int returns = 0;
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
};

TEST_F(WindowInput, TypingGoesToTheFieldThatWasClicked) {
    auto screen = std::make_shared<UIViewController>();
    auto field = std::make_shared<UITextField>(CGRect(20, 20, 280, 31));
    auto other = std::make_shared<UITextField>(CGRect(20, 70, 280, 31));
    Delegate delegate;
    field->setDelegate(&delegate);
    screen->view()->addSubview(field);
    screen->view()->addSubview(other);
    ui_.show(screen);

    key(Qt::Key_1, "1");  // no field is editing: the key goes nowhere
    EXPECT_EQ(field->text(), "");

    click(centreOf(*field));
    ASSERT_TRUE(field->isEditing());
    for (const char* c : {"1", "3", "8", "x"}) key(c[0], QString::fromLatin1(c));
    // Backspace removes the "x", leaving "138".
    key(Qt::Key_Backspace);
    // A key code of 0 with text still inserts the text.
    key(0, QString::fromUtf8("号"));
    EXPECT_EQ(field->text(), "138号");
    // Return goes to the editing field's delegate once and leaves the other field untouched.
    key(Qt::Key_Return);
    EXPECT_EQ(delegate.returns, 1);
    EXPECT_EQ(other->text(), "");

    // Escape ends editing before it goes back anywhere.
    key(Qt::Key_Escape);
    EXPECT_FALSE(field->isEditing());
}

TEST_F(WindowInput, AClickOnATabSelectsIt) {
    std::vector<UIViewControllerPtr> screens;
    for (const char* title : {"通话记录", "联系人", "拨号"}) {
        auto s = std::make_shared<UIViewController>();
        s->setTitle(title);
        screens.push_back(s);
    }
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers(screens);
    ui_.show(tabs);
    ASSERT_EQ(tabs->selectedIndex(), 0u);

    UITabBar& bar = tabs->tabBar();
    // Five sixths of the width falls in the third of three equal tabs; on a 320-point bar that is
    // x ≈ 266.7, inside 213.3–320.
    click(at(bar, {bar.bounds().width() * 5 / 6, bar.bounds().height() / 2}));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    // The chosen screen's view must be in the window, not merely selected.
    EXPECT_TRUE(screens[2]->view()->window());
}

TEST_F(WindowInput, EscapeIsTheBackKey) {
    auto first = std::make_shared<UIViewController>();
    first->setTitle("一");
    auto nav = std::make_shared<UINavigationController>(first);
    ui_.show(nav);
    auto second = std::make_shared<UIViewController>();
    second->setTitle("二");
    nav->pushViewController(second, false);
    ui_.settle();

    // An alert on top takes the key first: its cancel button answers it.
    int answered = -2;
    struct D : UIAlertViewDelegate {
        int* out;
        void alertViewClickedButtonAtIndex(UIAlertView&, int i) override { *out = i; }
    } d;
    d.out = &answered;
    auto alert = std::make_shared<UIAlertView>("提示.", "", &d, "取消", std::vector<std::string>{"确认"});
    alert->show();
    key(Qt::Key_Escape);
    // Cancel is index 0, and the alert consumes the key, so the pushed screen stays on top.
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(nav->topViewController(), second.get());

    key(Qt::Key_Escape);
    EXPECT_EQ(nav->topViewController(), first.get());
    key(Qt::Key_Escape);  // at the root: nothing to go back to
    EXPECT_EQ(nav->topViewController(), first.get());

    // Home reaches the Actions callback and nothing else.
    key(Qt::Key_Home);
    EXPECT_EQ(homes_, 1);
}

TEST_F(WindowInput, AnAlertKeepsTouchesFromTheScreenBehindIt) {
    auto screen = std::make_shared<UIViewController>();
    auto button = std::make_shared<UIButton>(CGRect(0, 0, 320, 400));
    int taps = 0;
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&, UIEvent*) { ++taps; });
    screen->view()->addSubview(button);
    ui_.show(screen);
    auto alert = std::make_shared<UIAlertView>("输入号码不正确，请检查.", "", nullptr, "确认");
    alert->show();
    ui_.settle();

    // Window point (10, 60) falls on the 320 × 400 button behind the alert.
    click({10, 60});
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(alert->isVisible());
    ASSERT_FALSE(alert->subviews().empty());
    UIView* ok = test::findByText(*alert, "确认");
    ASSERT_TRUE(ok);
    click(centreOf(*ok));
    EXPECT_FALSE(alert->isVisible());
    // Once the alert is gone, the same point reaches the button.
    click({10, 60});
    EXPECT_EQ(taps, 1);
}

// Five sections of twenty rows, with a header and an index title for each section.
class Rows : public UITableViewController {
public:
    std::vector<int> picked;
    int numberOfSectionsInTableView(UITableView&) override { return 5; }
    int numberOfRowsInSection(UITableView&, int) override { return 20; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override {
        return std::string(1, static_cast<char>('A' + s));
    }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
        return std::vector<std::string>{"A", "B", "C", "D", "E"};
    }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto c = t.dequeueReusableCellWithIdentifier("row");
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
        c->textLabel()->setText(std::to_string(p.section()) + "." + std::to_string(p.row()));
        return c;
    }
    // Each selection is stored as section × 100 + row, so section 2, row 7 is stored as 207.
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override { picked.push_back(p.section() * 100 + p.row()); }
};

TEST_F(WindowInput, DraggingScrollsATableAndAClickPicksARow) {
    auto rows = std::make_shared<Rows>();
    ui_.show(rows);
    UITableView& table = *rows->tableView();
    ui_.settle();

    const QPointF start = at(table, {100, 300});
    press(start);
    // Twenty moves of 10 points each carry the finger 200 points up, and the content must follow
    // by exactly that much.
    for (int dy = 10; dy <= 200; dy += 10) drag(start - QPointF(0, dy));
    release(start - QPointF(0, 200));
    ui_.settle();
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 200);
    EXPECT_TRUE(rows->picked.empty());  // a drag is no tap

    // The wheel scrolls too, and never past the content's ends.
    test::qtWheel(window_, start, -100);
    // The upward wheel turn stops at the top, at 0, and not before it.
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 0);

    click(at(table, {100, 22 + 44 + 10}));  // below section A's header: row A.1
    EXPECT_EQ(rows->picked, (std::vector<int>{1}));
}

TEST_F(WindowInput, AClickOnTheSectionIndexJumpsToTheSection) {
    auto rows = std::make_shared<Rows>();
    ui_.show(rows);
    UITableView& table = *rows->tableView();
    ui_.settle();
    // The index column: five titles spread down the right edge, centred.
    const double step = 16, top = (table.bounds().height() - 5 * step) / 2;
    // "D" is the fourth title, so its centre is at top + 3.5 × 16, 10 points in from the right
    // edge.
    click(at(table, {table.bounds().width() - 10, top + 3 * step + step / 2}));  // "D"
    // The jump puts the top of section 3 at the top of the view and selects no row.
    EXPECT_DOUBLE_EQ(table.contentOffset().y, table.rectForSection(3).y());
    EXPECT_TRUE(rows->picked.empty());
}

}  // namespace
}  // namespace pv
