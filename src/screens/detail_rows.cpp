/*
 * Records detail rows section by section. rowCounts_ holds each section's row count, and cellData_
 * maps each (row, section) path to its dictionary. open_ names the section new rows go to, or is
 * -1 when none is open.
 */
#include "screens/detail_rows.h"

namespace pv {

void DetailRows::beginSection() {
    rowCounts_.push_back(0);
    open_ = static_cast<int>(rowCounts_.size()) - 1;
}

void DetailRows::endSection() { open_ = -1; }

void DetailRows::addRow(Dictionary entry) {
    // A row added with no open section starts a new one, so rows added after endSection never join
    // an earlier section.
    if (open_ < 0) beginSection();
    const int row = rowCounts_[open_]++;
    cellData_[NSIndexPath::indexPathForRow(row, open_)] = std::move(entry);
}

void DetailRows::clear() {
    rowCounts_.clear();
    cellData_.clear();
    open_ = -1;
}

int DetailRows::rowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return rowCounts_[section];
}

const Dictionary* DetailRows::entry(const NSIndexPath& path) const {
    // The key is rebuilt from row and section alone, matching the keys addRow stores.
    const auto it = cellData_.find(NSIndexPath::indexPathForRow(path.row(), path.section()));
    return it == cellData_.end() ? nullptr : &it->second;
}

Dictionary rowEntry(std::vector<std::pair<std::string, std::optional<Value>>> keysInOrder) {
    Dictionary entry;
    for (auto& [key, value] : keysInOrder) {
        // For example, a missing url stops the loop there, so a property listed after it is not
        // set even when present.
        if (!value) break;
        entry.set(key, std::move(*value));
    }
    return entry;
}

std::string entryText(const Dictionary& entry, std::string_view key) {
    const Value& v = entry[key];
    return v.isString() ? v.string() : std::string();
}

}  // namespace pv
