// What the option screens share: their rows, each a label and the property
// its switch changes, added section by section; and the switch of a row.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/views/index_path.h"
#include "ui/views/switch.h"

namespace pv {

struct OptionRow {
    std::string label;
    std::string value;     // the same text as the label
    std::string property;  // the row's identifier, the tag of its switch
};

class OptionRows {
public:
    bool empty() const { return rowCounts_.empty(); }
    // At row 0 of the current section, which then holds one row.
    void add(const std::string& label, const std::string& property);
    // Rows added from now on go to the next section.
    void nextSection() { ++numberOfSections_; }
    int sections() const { return static_cast<int>(rowCounts_.size()); }
    int rows(int section) const;
    // The row's description; none outside the rows.
    const OptionRow* at(const NSIndexPath& path) const;

private:
    std::map<std::pair<int, int>, OptionRow> cellData_;
    std::vector<int> rowCounts_;
    int numberOfSections_ = 1;
};

// A 100 x 30 switch showing the value, tagged with the property, that runs
// the action when the user turns it.
std::shared_ptr<UISwitch> makeOptionSwitch(bool on, const std::string& property,
                                           std::function<void(UISwitch&)> action);

}  // namespace pv
