// The rows of a detail screen: sections filled one after another, each row
// described by a dictionary (label, value, url, property and, on free-call
// rows, linenumber, isSupportPush and kvId) under its index path.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "ui/views/index_path.h"

namespace pv {

class DetailRows {
public:
    // Starts the next section; rows added go there.
    void beginSection();
    // Ends the section begun last; it counts even when it has no rows.
    void endSection();
    void addRow(Dictionary entry);
    void clear();

    int numberOfSections() const { return static_cast<int>(rowCounts_.size()); }
    int rowsInSection(int section) const;
    bool empty() const { return rowCounts_.empty(); }
    // Null for a path without a row.
    const Dictionary* entry(const NSIndexPath& path) const;

private:
    std::vector<int> rowCounts_;
    std::map<NSIndexPath, Dictionary> cellData_;
    int open_ = -1;
};

// A row entry filled key by key in the order given, ending at the first
// missing value: a row whose url cannot be formed has neither url nor what
// follows it.
Dictionary rowEntry(std::vector<std::pair<std::string, std::optional<Value>>> keysInOrder);

// The text of an entry's key ("" when absent or not text).
std::string entryText(const Dictionary& entry, std::string_view key);

}  // namespace pv
