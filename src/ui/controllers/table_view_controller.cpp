/*
 * Makes a table view the controller's view and wires the controller in as that table's data source
 * and delegate, taking the view from a registered interface builder when one exists.
 */
#include "ui/controllers/table_view_controller.h"

namespace pv {

UITableViewController::UITableViewController(UITableViewStyle style, std::string nibName)
    : UIViewController(std::move(nibName)), style_(style) {}

UITableViewController::~UITableViewController() {
    if (table_) {
        // Only pointers that still name this controller are cleared; a source or delegate set
        // elsewhere stays.
        if (table_->dataSource() == this) table_->setDataSource(nullptr);
        if (table_->delegate() == this) table_->setDelegate(nullptr);
    }
}

void UITableViewController::loadView() {
    if (!nibName().empty() && hasNib(nibName())) {
        UIViewController::loadView();
        // A builder whose root is not a table leaves table_ empty.
        if (auto t = std::dynamic_pointer_cast<UITableView>(view())) setTableView(t);
        return;
    }
    auto t = std::make_shared<UITableView>(UIScreen::mainScreen().applicationFrame(), style_);
    t->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setTableView(t);
    setView(t);
}

std::shared_ptr<UITableView> UITableViewController::tableView() {
    // Loads the view on demand, which sets table_; it can still be null after a builder with a
    // non-table root.
    if (!table_) view();
    return table_;
}

void UITableViewController::setTableView(std::shared_ptr<UITableView> t) {
    table_ = std::move(t);
    if (table_) {
        table_->setDataSource(this);
        table_->setDelegate(this);
    }
}

void UITableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto t = tableView();
    if (!t) return;
    // Data loads on appearance only if nothing has reloaded the table yet.
    if (t->reloadCount() == 0) t->reloadData();
    if (clears_) {
        if (auto sel = t->indexPathForSelectedRow()) t->deselectRowAtIndexPath(*sel, animated);
    }
}

void UITableViewController::setEditing(bool editing, bool animated) {
    UIViewController::setEditing(editing, animated);
    if (table_) table_->setEditing(editing, animated);
}

}  // namespace pv
