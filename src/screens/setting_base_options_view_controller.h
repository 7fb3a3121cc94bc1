// The basic options: the dial pad's key clicks and calls over cellular
// data, each a switch bound to its user-defaults key. The dial pad and the
// network test before dialling read the keys when they need them.
#pragma once

#include <memory>

#include "screens/setting_option_rows.h"
#include "ui/controllers/table_view_controller.h"

namespace pv {

class SettingBaseOptionsViewController : public UITableViewController {
public:
    // Title "基本设置"; the settings tab passes the grouped style.
    explicit SettingBaseOptionsViewController(UITableViewStyle style);
    std::string className() const override { return "SettingBaseOptionsViewController"; }

    // The rows are made on the first appearance only.
    void viewWillAppear(bool animated) override;
    void displayTableCell();

    int numberOfSectionsInTableView(UITableView&) override { return rows_.sections(); }
    int numberOfRowsInSection(UITableView&, int section) override { return rows_.rows(section); }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    // Stores the switch's state under its key.
    void switchAction(UISwitch& sender);
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }

    const std::shared_ptr<UISwitch>& keypadPlaySoundSwitch() const { return keypadPlaySoundSwitch_; }
    const std::shared_ptr<UISwitch>& overEDGESwitch() const { return overEDGESwitch_; }

private:
    std::shared_ptr<UISwitch> keypadPlaySoundSwitch_;
    std::shared_ptr<UISwitch> overEDGESwitch_;
    OptionRows rows_;
};

}  // namespace pv
