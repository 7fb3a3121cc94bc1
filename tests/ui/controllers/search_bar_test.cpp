// The search bar hears its field: a tap, the typed keys, Return and Cancel
// reach its delegate and the search display.
#include <gtest/gtest.h>

#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/search_display_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/label.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

struct Recorder : UISearchBarDelegate {
    std::vector<std::string> events;
    bool allowEditing = true;
    bool searchBarShouldBeginEditing(UISearchBar&) override {
        events.push_back("should begin");
        return allowEditing;
    }
    void searchBarTextDidBeginEditing(UISearchBar&) override { events.push_back("began"); }
    void searchBarTextDidEndEditing(UISearchBar&) override { events.push_back("ended"); }
    void searchBarTextDidChange(UISearchBar&, const std::string& text) override { events.push_back("text " + text); }
    void searchBarSearchButtonClicked(UISearchBar&) override { events.push_back("search"); }
    void searchBarCancelButtonClicked(UISearchBar&) override { events.push_back("cancel"); }
};

struct Results : UITableViewController {
    std::string shown;
    std::function<void()> chosen;
    int numberOfRowsInSection(UITableView&, int) override { return shown.empty() ? 0 : 1; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        auto c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
        c->textLabel()->setText(shown);
        return c;
    }
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        if (chosen) chosen();
    }
};

// A screen of its own, with a field that takes keys when tapped.
struct Detail : UIViewController {
    std::shared_ptr<UITextField> field;
    void viewDidLoad() override {
        auto label = std::make_shared<UILabel>(CGRect(10, 60, 300, 40));
        label->setText("详情");
        view()->addSubview(label);
        field = std::make_shared<UITextField>(CGRect(10, 120, 300, 31));
        view()->addSubview(field);
    }
};

// A list screen in a navigation stack with a search bar over its rows and
// the search display showing its results.
template <class Screen = Results>
struct SearchScene {
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<UINavigationController> nav = std::make_shared<UINavigationController>(screen);
    std::shared_ptr<UISearchBar> bar = std::make_shared<UISearchBar>();
    UISearchDisplayController display{barOverTheRows(), screen.get()};

    SearchScene() {
        display.setSearchResultsDataSource(screen.get());
        display.setSearchResultsDelegate(screen.get());
    }
    const std::shared_ptr<UISearchBar>& barOverTheRows() {
        screen->tableView()->setTableHeaderView(bar);
        return bar;
    }
};

TEST(SearchBar, TheFieldsTapKeysReturnAndCancelReachTheDelegateAndTheDisplay) {
    test::UIHarness ui;
    auto screen = std::make_shared<Results>();
    auto bar = std::make_shared<UISearchBar>();
    Recorder delegate;
    bar->setDelegate(&delegate);
    screen->tableView()->setTableHeaderView(bar);
    UISearchDisplayController display(bar, screen.get());
    display.setSearchResultsDataSource(screen.get());
    ui.show(screen);

    delegate.allowEditing = false;
    test::tap(*bar);
    EXPECT_FALSE(bar->textField().isEditing());
    EXPECT_FALSE(display.isActive());

    delegate.allowEditing = true;
    delegate.events.clear();
    test::tap(*bar);  // beside the field: the bar edits it all the same
    ASSERT_TRUE(bar->textField().isEditing());
    EXPECT_TRUE(display.isActive());
    EXPECT_TRUE(bar->showsCancelButton());
    screen->shown = "找到";
    test::typeKeys("ab");
    EXPECT_EQ(test::rowTexts(*display.searchResultsTableView()), std::vector<std::string>{"找到"});
    test::pressReturn();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"should begin", "began", "text a", "text ab", "search", "ended"}));

    delegate.events.clear();
    ASSERT_TRUE(test::cancelSearch(*bar));
    EXPECT_EQ(delegate.events, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(display.isActive());
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(display.searchResultsTableView()->window());
}

// An indexed list: its index leaves room for nothing else while a search
// runs over it.
struct IndexedResults : Results {
    int numberOfSectionsInTableView(UITableView&) override { return 3; }
    int numberOfRowsInSection(UITableView&, int) override { return 20; }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView& table) override {
        if (&table != tableView().get()) return std::nullopt;
        std::vector<std::string> titles;
        for (char c = 'A'; c <= 'Z'; ++c) titles.emplace_back(1, c);
        return titles;
    }
};

TEST(SearchBar, TheListsIndexStepsAsideWhileASearchRuns) {
    test::UIHarness ui;
    SearchScene<IndexedResults> scene;
    auto& [screen, nav, bar, display] = scene;
    ui.show(nav);
    screen->shown = "李四";
    test::search(*bar, "ls");
    // Where the index column met the bar, the bar's own Cancel button is.
    test::tapAt(*bar, {bar->bounds().width() - 8, bar->bounds().height() / 2});
    EXPECT_FALSE(display.isActive());
    EXPECT_EQ(screen->tableView()->contentOffset().y, 0);
    EXPECT_TRUE(screen->tableView()->showsSectionIndex());
}

// A result chosen opens another screen over the search: that screen is what
// shows and takes the keys; back again, the search is as it was left.
TEST(SearchBar, AScreenOpenedFromTheResultsCoversThemAndTakesTheKeys) {
    test::UIHarness ui;
    SearchScene<> scene;
    auto& [screen, nav, bar, display] = scene;
    auto detail = std::make_shared<Detail>();
    screen->chosen = [&] { nav->pushViewController(detail, true); };
    ui.show(nav);

    screen->shown = "李四";
    test::search(*bar, "ls");
    auto results = display.searchResultsTableView();
    test::tapRow(*results, 0, 0);
    ui.advance(1);
    ASSERT_EQ(nav->topViewController(), detail.get());
    EXPECT_FALSE(results->window());
    EXPECT_TRUE(test::tapText(ui.window(), "详情"));  // fails when the results still cover it
    EXPECT_FALSE(test::typeKeys("x"));
    EXPECT_EQ(bar->text(), "ls");
    test::typeText(*detail->field, "y");
    EXPECT_EQ(detail->field->text(), "y");

    ASSERT_TRUE(test::tapBack(ui.window()));
    ui.advance(1);
    EXPECT_TRUE(results->window());
    EXPECT_EQ(test::rowTexts(*results), std::vector<std::string>{"李四"});
    EXPECT_EQ(bar->text(), "ls");
}

// Each search shows its own results: a row chosen in the last one is not
// shown chosen in the next.
TEST(SearchBar, ANewSearchShowsNoRowChosen) {
    test::UIHarness ui;
    SearchScene<> scene;
    auto& [screen, nav, bar, display] = scene;
    ui.show(nav);

    screen->shown = "李四";
    test::search(*bar, "ls");
    auto results = display.searchResultsTableView();
    test::tapRow(*results, 0, 0);
    ASSERT_TRUE(test::cellAt(*results, 0, 0)->isSelected());
    screen->shown = "很长的名字";
    test::search(*bar, "hc");
    EXPECT_FALSE(results->indexPathForSelectedRow());
    EXPECT_FALSE(test::cellAt(*results, 0, 0)->isSelected());
}

}  // namespace
}  // namespace pv
