// The search bar hears its field: a tap, the typed keys, Return and Cancel
// reach its delegate and the search display.
#include <gtest/gtest.h>

#include "ui/controllers/search_display_controller.h"
#include "ui/controllers/table_view_controller.h"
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
    int numberOfRowsInSection(UITableView&, int) override { return shown.empty() ? 0 : 1; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        auto c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
        c->textLabel()->setText(shown);
        return c;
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

}  // namespace
}  // namespace pv
