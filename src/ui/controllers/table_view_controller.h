// A screen whose view is a table, with itself as data source and delegate.
#pragma once

#include "ui/controllers/view_controller.h"
#include "ui/views/table_view.h"

namespace pv {

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain, std::string nibName = {});
    ~UITableViewController() override;
    std::string className() const override { return "UITableViewController"; }

    std::shared_ptr<UITableView> tableView();
    void setTableView(std::shared_ptr<UITableView> table);
    UITableViewStyle tableStyle() const { return style_; }
    bool clearsSelectionOnViewWillAppear() const { return clears_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clears_ = c; }

    void loadView() override;
    // Reloads a table that has never been loaded, clears the selection.
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    int numberOfRowsInSection(UITableView&, int) override { return 0; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return nullptr; }

private:
    UITableViewStyle style_;
    bool clears_ = true;
    std::shared_ptr<UITableView> table_;
};

}  // namespace pv
