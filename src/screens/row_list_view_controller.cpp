/*
 * Serves the table from sections_: counts, headers and cells are all read from it, and setSections
 * swaps it and reloads the table once the view exists. Every index the table passes is
 * bounds-checked, so a stale index gives an empty cell, zero rows or no header instead of an
 * out-of-range access.
 */
#include "screens/row_list_view_controller.h"

namespace pv {

void RowListViewController::setSections(std::vector<ScreenSection> sections) {
    sections_ = std::move(sections);
    // Before the view is loaded there is no table to reload, and the table reads sections_ when it
    // loads.
    if (isViewLoaded()) tableView()->reloadData();
}

const ScreenRow* RowListViewController::rowAt(const NSIndexPath& path) const {
    if (path.section() < 0 || path.section() >= static_cast<int>(sections_.size())) return nullptr;
    const auto& rows = sections_[path.section()].rows;
    return path.row() >= 0 && path.row() < static_cast<int>(rows.size()) ? &rows[path.row()] : nullptr;
}

int RowListViewController::numberOfRowsInSection(UITableView&, int section) {
    return section >= 0 && section < static_cast<int>(sections_.size())
               ? static_cast<int>(sections_[section].rows.size())
               : 0;
}

UITableViewCellPtr RowListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier("RowListCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "RowListCell");
    const ScreenRow* row = rowAt(path);
    cell->textLabel()->setText(row ? row->title : std::string());
    cell->detailTextLabel()->setText(row ? row->detail : std::string());
    // Only rows with an action highlight when tapped.
    cell->setSelectionStyle(row && row->action ? UITableViewCellSelectionStyle::Blue
                                               : UITableViewCellSelectionStyle::None);
    return cell;
}

std::optional<std::string> RowListViewController::titleForHeaderInSection(UITableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    return sections_[section].header;
}

void RowListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    // The row is deselected with animation first, so the highlight clears even when the row has no
    // action.
    table.deselectRowAtIndexPath(path, true);
    const ScreenRow* row = rowAt(path);
    if (row && row->action) {
        const auto action = row->action;  // the rows may be replaced by the action
        action();
    }
}

}  // namespace pv
