// Presses, drags and wheel turns reach the views through the window's touch
// input as a person's would: bars follow their items, a drag is never a tap,
// shortened lists come back into view, and panels taller than the screen
// scroll their buttons.
#include "ui/input/touch_input.h"

#include <gtest/gtest.h>

#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/toolbar.h"
#include "ui/views/alert_view.h"
#include "ui/views/button.h"
#include "ui/views/table_view.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// One finger on the window's input, at points of views.
class Finger {
public:
    // Converts a point given in the view's own coordinates into the coordinates the touch input
    // takes; the null target view stands for the window.
    static CGPoint at(const UIView& view, CGPoint inView) { return view.convertPointToView(inView, nullptr); }
    // Takes the midpoint of the view's bounds before converting it, so a 280 × 36 button is
    // touched at (140, 18) of its own coordinates.
    static CGPoint centreOf(const UIView& view) { return at(view, {view.bounds().midX(), view.bounds().midY()}); }

    // Press and release land on the same point with no move between them, so nothing can turn this
    // into a drag.
    void tap(CGPoint p) {
        input_.press(p, 1, next());
        input_.release(p, next());
    }
    void tap(const UIView& view) { tap(centreOf(view)); }
    // Pressed at one point, moved there in small steps, released.
    void drag(CGPoint from, CGPoint to) {
        // Ten moves, each a tenth of the way. From y 300 to y 150, each step is 15 points, and the
        // last move lands exactly on the release point.
        input_.press(from, 1, next());
        for (int i = 1; i <= 10; ++i)
            input_.move({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10}, next());
        input_.release(to, next());
    }
    // Wheel turns carry no timestamp, and only the vertical amount is set; the horizontal amount
    // is always 0.
    void wheel(CGPoint p, double dy) { input_.wheel(p, 0, dy); }
    TouchInput& input() { return input_; }

private:
    // Each event is stamped 0.05 after the one before, starting at 100.05, so times only rise for
    // the life of one Finger.
    double next() { return time_ += 0.05; }
    TouchInput input_;
    double time_ = 100;
};

// Returns the label's superview when that is a UIButton, or else the label itself; it returns null
// when no view under the bar shows the text.
UIView* barButton(UIView& bar, const std::string& text) {
    UIView* label = test::findByText(bar, text);
    return label && dynamic_cast<UIButton*>(label->superview()) ? label->superview() : label;
}

// Both items start disabled and are enabled only after the screen is up, so the bars must change
// buttons already on screen.
TEST(BarItems, AnItemEnabledLaterLightsUpAndTakesTaps) {
    test::UIHarness ui;
    Finger finger;
    int sent = 0, shared = 0;
    auto screen = std::make_shared<UIViewController>();
    auto send = UIBarButtonItem::withTitle("发送", UIBarButtonItemStyle::Done, [&](UIBarButtonItem&) { ++sent; });
    send->setEnabled(false);
    screen->navigationItem().setRightBarButtonItem(send);
    auto nav = std::make_shared<UINavigationController>(screen);
    auto share = UIBarButtonItem::withTitle("分享", UIBarButtonItemStyle::Bordered, [&](UIBarButtonItem&) { ++shared; });
    share->setEnabled(false);
    auto toolbar = std::make_shared<UIToolbar>(CGRect(0, 372, 320, 44));
    toolbar->setItems({share});
    screen->view()->addSubview(toolbar);
    ui.show(nav);

    UIView& bar = nav->navigationBar();
    // While both items are disabled, neither tap may reach its handler, which the sum of zero
    // checks.
    finger.tap(*barButton(bar, "发送"));
    finger.tap(*barButton(*toolbar, "分享"));
    EXPECT_EQ(sent + shared, 0);

    send->setEnabled(true);
    share->setEnabled(true);
    // The settle lets the bars take in the new enabled state before the buttons are looked up
    // again.
    ui.settle();
    // The buttons are found afresh by text, so the check holds whether the bar updated its buttons
    // or replaced them.
    for (auto* shown : {barButton(bar, "发送"), barButton(*toolbar, "分享")}) {
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(static_cast<UIButton*>(shown)->isEnabled());
        finger.tap(*shown);
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(shared, 1);

    // A new caption shows at once, on the button that the next tap reaches.
    send->setTitle("确认");
    share->setTitle("转发");
    ui.settle();
    ASSERT_NE(barButton(bar, "确认"), nullptr);
    ASSERT_NE(barButton(*toolbar, "转发"), nullptr);
    finger.tap(*barButton(bar, "确认"));
    finger.tap(*barButton(*toolbar, "转发"));
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(shared, 2);
}

TEST(BarItems, ATabDisabledLaterTakesNoTaps) {
    test::UIHarness ui;
    Finger finger;
    auto first = std::make_shared<UIViewController>();
    first->setTitle("通话记录");
    auto second = std::make_shared<UIViewController>();
    second->setTitle("拨号盘");
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({first, second});
    ui.show(tabs);

    second->tabBarItem().setEnabled(false);
    ui.settle();
    UIView& bar = tabs->tabBar();
    // Three quarters of the bar's width falls in the second of two equal tabs; on a 320-point bar
    // that is x 240.
    finger.tap(Finger::at(bar, {bar.bounds().width() * 3 / 4, bar.bounds().midY()}));
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    second->tabBarItem().setEnabled(true);
    ui.settle();
    finger.tap(Finger::at(bar, {bar.bounds().width() * 3 / 4, bar.bounds().midY()}));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

// The row count can be changed between reloads. The picked list keeps each selected row index in
// order.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    int count = 3;
    std::vector<int> picked;
    int numberOfRowsInSection(UITableView&, int) override { return count; }
    // A cell queued under the identifier "row" is reused, and a new one is made only when none is
    // waiting.
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto c = t.dequeueReusableCellWithIdentifier("row");
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
        c->textLabel()->setText("row " + std::to_string(p.row()));
        return c;
    }
    void didSelectRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        picked.push_back(p.row());
        // Deselecting at once leaves no row selected, so a later tap on the same row selects it
        // again.
        t.deselectRowAtIndexPath(p, false);
    }
};

struct TableOnScreen : ::testing::Test {
    test::UIHarness ui;
    Finger finger;
    Rows rows;
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRect(0, 20, 320, 416));
    void SetUp() override {
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        ui.window().addSubview(table);
        ui.settle();
    }
    // Takes the vertical centre of the row's rect at the given x, where the default 160 is the
    // middle of the 320-wide table, and converts it to window coordinates.
    CGPoint rowPoint(int row, double x = 160) {
        return Finger::at(*table, {x, table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)).midY()});
    }
};

TEST_F(TableOnScreen, ADragAcrossARowOrAButtonIsNoTap) {
    int pressed = 0;
    auto button = std::make_shared<UIButton>(CGRect(20, 440, 280, 36), UIButtonType::RoundedRect);
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&, UIEvent*) { ++pressed; });
    ui.window().addSubview(button);
    for (int count : {3, 50}) {  // content that fits, and content that scrolls
        SCOPED_TRACE(count);
        rows.count = count;
        table->reloadData();
        rows.picked.clear();
        pressed = 0;
        // Sideways within the row, and back and forth within the button.
        finger.drag(rowPoint(1, 250), rowPoint(1, 60));
        const CGPoint b = Finger::centreOf(*button);
        // A 60-point move that stays inside the 280-wide button must already drop the highlight.
        finger.input().press(b, 1, 1);
        finger.input().move({b.x - 60, b.y}, 2);
        EXPECT_FALSE(button->isHighlighted());
        // Coming back to the start point and releasing there must not bring the cancelled press
        // back.
        finger.input().move(b, 3);
        finger.input().release(b, 4);
        EXPECT_TRUE(rows.picked.empty());
        EXPECT_EQ(pressed, 0);
        EXPECT_FALSE(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0))->isHighlighted());

        // A hand that trembles a little still taps.
        finger.drag(rowPoint(1, 160), rowPoint(1, 164));
        finger.drag(b, {b.x + 3, b.y - 3});
        // The picked list and the counter are cleared on each pass, so exactly one selection of
        // row 1 and one press are expected per pass.
        EXPECT_EQ(rows.picked, std::vector<int>{1});
        EXPECT_EQ(pressed, 1);
    }
}

TEST_F(TableOnScreen, ShorterContentAfterAReloadShowsItsRows) {
    rows.count = 100;
    table->reloadData();
    // The wheel turns 100 rows × 44 points = 4400 points down. The content is 4400 points tall in
    // a 416-point view, so the offset stops at 3984, which is above 3000.
    finger.wheel(rowPoint(0), 100 * 44);
    ASSERT_GT(table->contentOffset().y, 3000);

    rows.count = 3;
    table->reloadData();
    ui.settle();
    // Three rows are 132 points, less than the table's height, so the reload and settle must bring
    // the offset back to 0.
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->visibleCells().size(), 3u);
    finger.tap(rowPoint(2));
    EXPECT_EQ(rows.picked, std::vector<int>{2});
}

TEST_F(TableOnScreen, ContentLeftDisplacedScrollsBackByWheelOrDrag) {
    rows.count = 10;  // 440 points: a little more than the table shows
    table->reloadData();
    for (bool byWheel : {true, false}) {
        SCOPED_TRACE(byWheel);
        // The 416-point frame is restored on each pass, so the second pass starts from the same
        // state as the first.
        table->setFrame(CGRect(0, 20, 320, 416));
        // A 100-point wheel turn stops at the end of the content: 440 − 416 = 24.
        finger.wheel(rowPoint(0), 100);
        ASSERT_EQ(table->contentOffset().y, 24);
        // Taller now (the tab bar went away): the content fits but sits displaced.
        table->setFrame(CGRect(0, 20, 320, 460));
        ui.settle();
        // Either a 40-point wheel turn up or a 60-point drag down must end at offset 0 and not
        // past the top.
        if (byWheel) finger.wheel(rowPoint(5), -40);
        else finger.drag(rowPoint(5), {160, rowPoint(5).y + 60});
        EXPECT_EQ(table->contentOffset().y, 0);
    }
}

// Clicks from sheets and alerts go into one list, so the order of answers across all three panels
// is checked together.
struct Answers : UIActionSheetDelegate, UIAlertViewDelegate {
    std::vector<int> clicked;
    void actionSheetClickedButtonAtIndex(UIActionSheet&, int i) override { clicked.push_back(i); }
    void alertViewClickedButtonAtIndex(UIAlertView&, int i) override { clicked.push_back(i); }
};

// Builds n distinct labels from a fixed prefix and 9000 + i; 30 labels give 30 buttons.
std::vector<std::string> numbers(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("手机 1390013" + std::to_string(9000 + i));
    return out;
}

// Lays the panel out first so its buttons exist. It returns the first UIButton whose tag equals
// the index, or null when there is none.
UIView* panelButton(UIModalPanel& panel, int index) {
    panel.layoutIfNeeded();
    for (UIView* v : test::findAll(panel, [&](UIView& v) { return dynamic_cast<UIButton*>(&v) && v.tag() == index; }))
        return v;
    return nullptr;
}

TEST(TallPanels, TheirButtonsScrollAndCancelStaysInReach) {
    struct Case {
        bool sheet;
        int first, last, cancel;
    };
    // For the sheet, the numbers are tags 0–29 and cancel is 30. For the alert, cancel is 0 and
    // the numbers are 1–30.
    for (const Case& c : {Case{true, 0, 29, 30}, Case{false, 1, 30, 0}}) {
        SCOPED_TRACE(c.sheet ? "sheet" : "alert");
        Answers answers;  // outlives the panels the harness closes
        test::UIHarness ui;
        Finger finger;
        // Each call builds and shows a new panel, since the earlier one closes when one of its
        // buttons is tapped.
        auto show = [&]() -> std::shared_ptr<UIModalPanel> {
            std::shared_ptr<UIModalPanel> panel;
            if (c.sheet) {
                auto sheet = std::make_shared<UIActionSheet>("邀请开通KV-CALL", &answers, "取消", std::nullopt, numbers(30));
                sheet->showInView(&ui.window());
                panel = sheet;
            } else {
                auto alert = std::make_shared<UIAlertView>("拨打", "选择号码", &answers, "取消", numbers(30));
                alert->show();
                panel = alert;
            }
            ui.settle();
            return panel;
        };

        // On screen below the status bar, the title and the first number in view.
        auto panel = show();
        const CGRect shown = panel->convertRectToView(panel->bounds(), nullptr);
        // In window coordinates, the panel must stay between 20, below the status bar, and 480,
        // the bottom of the screen.
        EXPECT_GE(shown.minY(), 20);
        EXPECT_LE(shown.maxY(), 480);
        UIView* title = test::findById(*panel, "title");
        ASSERT_NE(title, nullptr);
        EXPECT_GE(title->convertRectToView(title->bounds(), nullptr).minY(), shown.minY());
        finger.tap(*panelButton(*panel, c.first));
        EXPECT_EQ(answers.clicked, std::vector<int>{c.first});

        // A drag over the buttons scrolls and taps none; the wheel reaches the last.
        panel = show();
        // The drag starts on the fifth number and moves 150 points up, so it scrolls the buttons
        // without tapping any of them.
        const CGPoint from = Finger::centreOf(*panelButton(*panel, c.first + 4));
        finger.drag(from, {from.x, from.y - 150});
        EXPECT_EQ(answers.clicked.size(), 1u);
        // The wheel turns 40 × 51 = 2040 points down, so the last number comes into view for the
        // tap that follows.
        finger.wheel(Finger::centreOf(*panel), 40 * 51);
        finger.tap(*panelButton(*panel, c.last));
        EXPECT_EQ(answers.clicked, (std::vector<int>{c.first, c.last}));

        // The cancel button is in reach from the start.
        panel = show();
        // Cancel is tapped on a fresh panel with nothing scrolled.
        finger.tap(*panelButton(*panel, c.cancel));
        EXPECT_EQ(answers.clicked, (std::vector<int>{c.first, c.last, c.cancel}));
    }
}

}  // namespace
}  // namespace pv
