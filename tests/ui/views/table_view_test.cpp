/*
 * Drives a table view through a data source and delegate that log what they are asked. The checks
 * cover row and header geometry, which rows get cells, and cell reuse. They also cover selection
 * the delegate may refuse, accessory taps, the section index, and the dump after a reload. Each
 * test gets a fresh 320×416 table added to the harness window and loaded once in SetUp. The test
 * helpers take the section before the row, while indexPathForRow takes the row first.
 */
#include "ui/views/table_view.h"

#include <gtest/gtest.h>

#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// A data source and delegate that log what the table asks.
struct Source : UITableViewDataSource, UITableViewDelegate {
    // Section 0 has 3 rows and section 1 has 30; the section count follows the size of this
    // vector, and a test replaces it before reloading.
    std::vector<int> rows{3, 30};
    std::vector<std::string> calls;
    // Counts only the cells created when dequeuing gave none back. This is how the tests see
    // reuse.
    int made = 0;
    std::optional<NSIndexPath> didSelect, accessory;
    bool refuseSelection = false;

    int numberOfSectionsInTableView(UITableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRowsInSection(UITableView&, int s) override { return rows[s]; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        calls.push_back("cell " + std::to_string(p.section()) + "." + std::to_string(p.row()));
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            ++made;
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        }
        cell->textLabel()->setText("row " + std::to_string(p.section()) + "." + std::to_string(p.row()));
        // Only rows in section 0 get the detail disclosure accessory, which the accessory-tap test
        // relies on.
        if (p.section() == 0) cell->setAccessoryType(UITableViewCellAccessoryType::DetailDisclosureButton);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override {
        return s == 1 ? std::optional<std::string>("B") : std::nullopt;
    }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
        return std::vector<std::string>{UITableViewIndexSearch, "A", "B"};
    }
    std::optional<int> sectionForSectionIndexTitle(UITableView&, const std::string& title, int index) override {
        calls.push_back("index " + title);
        // The search entry sits at index 0, so each letter maps to its index minus one: "A" at 1
        // gives section 0, and "B" at 2 gives section 1. The search entry itself gives -1.
        return title == UITableViewIndexSearch ? -1 : index - 1;
    }
    std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        // Only row 0.0 gets a height of its own; returning nullopt leaves the default height.
        return p.section() == 0 && p.row() == 0 ? std::optional<double>(50) : std::nullopt;
    }
    std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        // Returning nullopt refuses the selection, so the table must neither select the row nor
        // call didSelectRowAtIndexPath.
        if (refuseSelection) return std::nullopt;
        return p;
    }
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override { didSelect = p; }
    void accessoryButtonTappedForRowWithIndexPath(UITableView&, const NSIndexPath& p) override { accessory = p; }
};

struct TableFixture : ::testing::Test {
    test::UIHarness ui;
    Source source;
    // The 416-point height is what keeps most of the 33 rows off screen.
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRect(0, 0, 320, 416));
    void SetUp() override {
        table->setDataSource(&source);
        table->setDelegate(&source);
        ui.window().addSubview(table);
        // Loaded only after the data source and delegate are set and the table is in the window.
        table->reloadData();
    }
};

TEST_F(TableFixture, GeometryFollowsTheDataSourceAndDelegate) {
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 30);
    // Row 0 is 50 high (the delegate), the rest the default 44; section 1
    // has a 22-point header because it has a title.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)), CGRect(0, 50, 320, 44));
    // Section 1 starts after section 0's rows, 50 + 44 + 44 = 138, plus its 22-point header, so
    // its first row is at 160.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1)), CGRect(0, 50 + 88 + 22, 320, 44));
    // That gives 160 + 30 × 44 = 1480.
    EXPECT_EQ(table->contentSize().height, 50 + 88 + 22 + 30 * 44);
    EXPECT_EQ(table->headerTitle(1), "B");
    EXPECT_FALSE(table->headerTitle(0));
}

TEST_F(TableFixture, OnlyVisibleRowsHaveCellsAndCellsAreReused) {
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_LT(visible.size(), 33u);
    EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    // Row 29 of section 1 lies below the visible area, so it has no cell until it is reached.
    EXPECT_FALSE(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(29, 1)));
    int madeBefore = source.made;
    auto last = test::cellAt(*table, 1, 29);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->textLabel()->text(), "row 1.29");
    // Scrolling to the end made no new cells beyond the visible count.
    EXPECT_LE(source.made, madeBefore + 2);
    auto texts = test::rowTexts(*table, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"row 0.0", "row 0.1", "row 0.2"}));
}

TEST_F(TableFixture, ATapSelectsThroughTheDelegateUnlessItRefuses) {
    // tapRow takes the section first, so this taps row 1 of section 0.
    test::tapRow(*table, 0, 1);
    ASSERT_TRUE(source.didSelect);
    EXPECT_EQ(*source.didSelect, NSIndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(1, 0));
    EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0))->isSelected());

    source.didSelect.reset();
    // After a refused tap, didSelect stays empty and the earlier selection of row 1 remains.
    source.refuseSelection = true;
    test::tapRow(*table, 0, 2);
    EXPECT_FALSE(source.didSelect);
    EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(1, 0));
}

TEST_F(TableFixture, AccessoryButtonTapReachesTheDelegateWithoutSelecting) {
    // Row 2 of section 0 carries an accessory button; tapping it must not select the row.
    test::tapAccessory(*table, 0, 2);
    ASSERT_TRUE(source.accessory);
    EXPECT_EQ(*source.accessory, NSIndexPath::indexPathForRow(2, 0));
    EXPECT_FALSE(source.didSelect);
}

TEST_F(TableFixture, SectionIndexAsksTheDataSourceAndTheSearchEntryScrollsNowhere) {
    ASSERT_TRUE(test::tapSectionIndex(*table, "B"));
    // Tapping "B" moves the content offset to the top of section 1.
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).y());
    ASSERT_TRUE(test::tapSectionIndex(*table, UITableViewIndexSearch));
    // The search entry maps to -1, which leaves the offset where it was, but the data source was
    // still asked.
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).y());
    EXPECT_EQ(source.calls.back(), std::string("index ") + UITableViewIndexSearch);
}

TEST_F(TableFixture, ReloadAsksAgainAndTheDumpShowsSectionsAndCells) {
    // Shrinks the table to one section with a single row.
    source.rows = {1};
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 1);
    Value d = table->dump();
    EXPECT_EQ(d["sections"].array().size(), 1u);
    // The index titles are kept after the reload; entry 1 is "A" because the search entry comes
    // first.
    EXPECT_EQ(d["sectionIndexTitles"][1], Value("A"));
    bool found = false;
    // Looks through the dumped subviews for the cell that shows row 0.0.
    for (auto& v : d["subviews"].array())
        if (v["class"] == Value("UITableViewCell") && v["text"] == Value("row 0.0")) found = true;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace pv
