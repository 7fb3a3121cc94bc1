/*
 * Keeps option rows in a map keyed by (section, row), with a row count per section, and makes the
 * switches that the option screens put on those rows.
 */
#include "screens/setting_option_rows.h"

namespace pv {

void OptionRows::add(const std::string& label, const std::string& property) {
    cellData_[{numberOfSections_ - 1, 0}] = OptionRow{label, label, property};
    rowCounts_.push_back(1);
}

int OptionRows::rows(int section) const {
    // A section outside the counted ones has zero rows.
    return section >= 0 && section < sections() ? rowCounts_[section] : 0;
}

const OptionRow* OptionRows::at(const NSIndexPath& path) const {
    // A missing key gives null, and a found row's pointer stays valid until that key is written
    // again.
    const auto it = cellData_.find({path.section(), path.row()});
    return it == cellData_.end() ? nullptr : &it->second;
}

std::shared_ptr<UISwitch> makeOptionSwitch(bool on, const std::string& property,
                                           std::function<void(UISwitch&)> action) {
    auto control = std::make_shared<UISwitch>(CGRect{0, 0, 100, 30});
    control->setOn(on);
    control->setStringTag(property);
    control->addTarget(UIControlEventValueChanged, [action = std::move(action)](UIControl& sender, UIEvent*) {
        // The cast holds because this handler is registered only on the UISwitch just made.
        action(static_cast<UISwitch&>(sender));
    });
    return control;
}

}  // namespace pv
