// The screen-test driver acts only through the window's touch and key
// input: it taps where a view is seen, refuses (failing the test) a tap
// that something else would take, and scrolls rows into sight with the
// wheel before tapping or reading them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/button.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

using test::UIHarness;

UIViewControllerPtr screenWith(const std::vector<UIViewPtr>& views) {
    auto screen = std::make_shared<UIViewController>();
    for (const auto& v : views) screen->view()->addSubview(v);
    return screen;
}

std::shared_ptr<UIButton> button(const std::string& title, const CGRect& frame, int* taps) {
    auto b = std::make_shared<UIButton>(frame, UIButtonType::RoundedRect);
    b->setTitle(title, UIControlStateNormal);
    b->addTarget(UIControlEventTouchUpInside, [taps](UIControl&, UIEvent*) { ++*taps; });
    return b;
}

TEST(InputDriver, ATapReachesOnlyWhatIsSeenWhereTheViewIs) {
    UIHarness ui;
    int okTaps = 0, coverTaps = 0;
    auto ok = button("确定", {20, 100, 280, 44}, &okTaps);
    auto cover = button("广告", {0, 110, 320, 30}, &coverTaps);  // over the middle of 确定
    auto label = std::make_shared<UILabel>(CGRect(20, 300, 100, 20));
    label->setText("说明");
    ui.show(screenWith({ok, cover, label}));

    EXPECT_NONFATAL_FAILURE(test::tap(*ok), "the press reaches UIButton \"广告\"");
    EXPECT_EQ(okTaps, 0);
    EXPECT_EQ(coverTaps, 0);  // refused, not delivered
    // Its uncovered lower edge is still a place to press.
    test::tapAt(*ok, {140, 40});
    EXPECT_EQ(okTaps, 1);

    cover->setHidden(true);
    EXPECT_TRUE(test::tapText(ui.window(), "确定"));
    EXPECT_EQ(okTaps, 2);
    // A label lets the touch through to what holds it: no failure.
    test::tap(*label);

    auto loose = std::make_shared<UIButton>(CGRect(0, 0, 50, 50));
    EXPECT_NONFATAL_FAILURE(test::tap(*loose), "is not on screen");
}

struct Contacts : UITableViewController {
    std::vector<NSIndexPath> picked;
    std::vector<std::string> called;
    int numberOfSectionsInTableView(UITableView&) override { return 3; }
    int numberOfRowsInSection(UITableView&, int) override { return 12; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override { return std::string(1, 'A' + s); }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
        if (!withIndex) return std::nullopt;
        std::vector<std::string> letters;
        for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
        return letters;
    }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto c = t.dequeueReusableCellWithIdentifier("row");
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
        const std::string name = std::string(1, 'A' + p.section()) + std::to_string(p.row());
        c->textLabel()->setText(name);
        // A call button at the right edge, as the contact list has.
        auto call = std::make_shared<UIButton>(CGRect(0, 0, 40, 30));
        call->setTitle("呼", UIControlStateNormal);
        call->addTarget(UIControlEventTouchUpInside, [this, name](UIControl&, UIEvent*) { called.push_back(name); });
        c->setAccessoryView(call);
        return c;
    }
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override { picked.push_back(p); }
    bool withIndex = false;
};

TEST(InputDriver, RowsOutOfSightAreWheeledIntoSightThenTapped) {
    UIHarness ui;
    auto list = std::make_shared<Contacts>();
    ui.show(std::make_shared<UINavigationController>(list));
    UITableView& table = *list->tableView();

    test::tapRow(table, 2, 11);  // the very last row
    ASSERT_EQ(list->picked.size(), 1u);
    EXPECT_EQ(list->picked[0], NSIndexPath::indexPathForRow(11, 2));
    EXPECT_GT(table.contentOffset().y, 0);

    // Reading every row scrolls through them all and leaves the list where
    // the reading ended.
    const auto texts = test::rowTexts(table, 0);
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts.front(), "A0");
    EXPECT_EQ(texts.back(), "A11");
    EXPECT_GT(table.contentOffset().y, 0);
    test::tapAccessory(table, 0, 0);
    EXPECT_EQ(list->called, std::vector<std::string>{"A0"});
    EXPECT_DOUBLE_EQ(table.contentOffset().y, table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).y());
}

TEST(InputDriver, AButtonUnderTheSectionIndexIsReportedAsTheIndex) {
    UIHarness ui;
    auto list = std::make_shared<Contacts>();
    list->withIndex = true;
    ui.show(std::make_shared<UINavigationController>(list));
    UITableView& table = *list->tableView();

    // Cells keep their content and accessories clear of the index; a view
    // put over the index column all the same is covered by it.
    auto cell = test::cellAt(table, 0, 3);
    ASSERT_TRUE(cell);
    int strayTaps = 0;
    auto stray = button("呼", {cell->bounds().width() - 30, 5, 30, 30}, &strayTaps);
    cell->addSubview(stray);
    EXPECT_NONFATAL_FAILURE(test::tapAt(*stray, {stray->bounds().width() - 4, stray->bounds().midY()}),
                            "the press reaches the section index title");
    EXPECT_EQ(strayTaps, 0);
    // The call button itself sits clear of the index.
    UIView& call = *cell->accessoryView();
    test::tapAt(call, {call.bounds().width() - 2, call.bounds().midY()});
    EXPECT_EQ(list->called, std::vector<std::string>{"A3"});
    // The index itself jumps to its section.
    EXPECT_TRUE(test::tapSectionIndex(table, "C"));
    EXPECT_DOUBLE_EQ(table.contentOffset().y,
                     std::min(table.rectForSection(2).y(), table.contentSize().height - table.bounds().height()));
}

TEST(InputDriver, ADragAlongTheSectionIndexScrollsToEachLetterItPasses) {
    UIHarness ui;
    auto list = std::make_shared<Contacts>();
    list->withIndex = true;
    ui.show(std::make_shared<UINavigationController>(list));
    UITableView& table = *list->tableView();
    const double lowest = table.contentSize().height - table.bounds().height();

    std::vector<std::pair<std::string, double>> seen;
    ASSERT_TRUE(test::dragAlongSectionIndex(table, {"C", "B", "A", "B"}, [&](const std::string& title) {
        seen.emplace_back(title, table.contentOffset().y);
    }));
    const std::vector<std::pair<std::string, double>> expected{{"C", std::min(table.rectForSection(2).y(), lowest)},
                                                                 {"B", table.rectForSection(1).y()},
                                                                 {"A", 0},
                                                                 {"B", table.rectForSection(1).y()}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(list->picked.empty()) << "a drag on the index selects no row";
}

TEST(InputDriver, KeysGoToTheTappedFieldAndBarsAreTappedWhereTheyShow) {
    UIHarness ui;
    auto field = std::make_shared<UITextField>(CGRect(20, 20, 280, 31));
    auto first = screenWith({field});
    first->setTitle("一");
    first->tabBarItem().title = "一";
    int saves = 0;
    auto save = UIBarButtonItem::withTitle("保存", UIBarButtonItemStyle::Done, [&](UIBarButtonItem&) { ++saves; });
    first->navigationItem().setRightBarButtonItem(save);
    auto second = std::make_shared<UIViewController>();
    second->tabBarItem().title = "二";
    auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"左", "右"});
    int changes = 0;
    segments->addTarget(UIControlEventValueChanged, [&](UIControl&, UIEvent*) { ++changes; });
    segments->setFrame({20, 80, 160, 30});
    first->view()->addSubview(segments);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({std::make_shared<UINavigationController>(first), second});
    ui.show(tabs);

    EXPECT_FALSE(test::typeKeys("1"));  // nothing is being edited
    test::typeText(*field, "138号");
    EXPECT_TRUE(test::pressBackspace());
    EXPECT_EQ(field->text(), "138");
    EXPECT_TRUE(test::pressBack());  // ends editing
    EXPECT_FALSE(field->isEditing());

    EXPECT_TRUE(test::selectSegment(*segments, "右"));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(test::tapBarItem(ui.window(), *save));
    EXPECT_EQ(saves, 1);
    save->setEnabled(false);
    ui.settle();
    EXPECT_TRUE(test::tapBarItem(ui.window(), *save));
    EXPECT_EQ(saves, 1);  // shown greyed: the tap does nothing

    EXPECT_TRUE(test::selectTab(ui.window(), "二"));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_FALSE(test::tapBarItem(ui.window(), *save));  // its screen is gone
    EXPECT_FALSE(test::selectTab(ui.window(), "三"));
}

}  // namespace
}  // namespace pv
