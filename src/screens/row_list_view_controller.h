// A table screen of plain rows in sections: each row a title, a detail
// text and what a tap does. The tab screens and the detail screens are
// built on it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/controllers/table_view_controller.h"

namespace pv {

struct ScreenRow {
    std::string title;
    std::string detail;
    std::function<void()> action;  // none: the row does nothing
};

struct ScreenSection {
    std::optional<std::string> header;
    std::vector<ScreenRow> rows;
};

class RowListViewController : public UITableViewController {
public:
    explicit RowListViewController(UITableViewStyle style = UITableViewStyle::Plain, std::string nibName = {})
        : UITableViewController(style, std::move(nibName)) {}
    std::string className() const override { return "RowListViewController"; }

    const std::vector<ScreenSection>& sections() const { return sections_; }
    // Replaces the rows and reloads the table when it is loaded.
    void setSections(std::vector<ScreenSection> sections);

    int numberOfSectionsInTableView(UITableView&) override { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<std::string> titleForHeaderInSection(UITableView&, int section) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

private:
    const ScreenRow* rowAt(const NSIndexPath& path) const;
    std::vector<ScreenSection> sections_;
};

}  // namespace pv
