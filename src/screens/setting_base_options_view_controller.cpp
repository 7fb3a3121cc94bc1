/*
 * Shows two switches in two sections, each bound to a user-defaults key. The rows are built once
 * in viewWillAppear. cellForRowAtIndexPath makes a fresh switch from the stored value each time it
 * shows a cell, and switchAction writes a turned switch back under its tag. Each switch field
 * holds the switch last made for its row.
 */
#include "screens/setting_base_options_view_controller.h"

#include "platform/services/user_defaults.h"
#include "ui/views/table_view_cell.h"

namespace pv {

namespace {
constexpr const char* kKeypadPlaySound = "setting_keypad_play_sound";
constexpr const char* kOverEDGE = "overEDGE";
}  // namespace

SettingBaseOptionsViewController::SettingBaseOptionsViewController(UITableViewStyle style)
    : UITableViewController(style) {
    setTitle("基本设置");
}

void SettingBaseOptionsViewController::viewWillAppear(bool animated) {
    // rows_ is filled only while it is empty, so later appearances only reload and read the stored
    // values again.
    if (rows_.empty()) displayTableCell();
    tableView()->reloadData();
    UITableViewController::viewWillAppear(animated);
}

void SettingBaseOptionsViewController::displayTableCell() {
    rows_.add("开启拨号声音", kKeypadPlaySound);
    rows_.nextSection();
    rows_.add("支持3G/EDGE", kOverEDGE);
}

std::optional<std::string> SettingBaseOptionsViewController::titleForHeaderInSection(UITableView&, int section) {
    if (section == 0) return "拨号盘选项";
    if (section == 1) return "语音网路配置";
    return std::nullopt;
}

UITableViewCellPtr SettingBaseOptionsViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier("SettingBaseOptionsCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "SettingBaseOptionsCell");
    const OptionRow* row = rows_.at(path);
    cell->textLabel()->setText(row ? row->label : std::string());
    // A reused cell may still carry the other row's switch, so it is cleared before the row is
    // known.
    cell->setAccessoryView(nullptr);
    if (!row) return cell;
    std::shared_ptr<UISwitch>* field = row->property == kKeypadPlaySound ? &keypadPlaySoundSwitch_
                                       : row->property == kOverEDGE      ? &overEDGESwitch_
                                                                          : nullptr;
    if (field) {
        *field = makeOptionSwitch(UserDefaults::standard().boolForKey(row->property), row->property,
                                  [this](UISwitch& sender) { switchAction(sender); });
        cell->setAccessoryView(*field);
    }
    return cell;
}

void SettingBaseOptionsViewController::switchAction(UISwitch& sender) {
    UserDefaults& defaults = UserDefaults::standard();
    // Only the two known tags are written, but synchronize runs for any sender.
    if (sender.stringTag() == kKeypadPlaySound || sender.stringTag() == kOverEDGE)
        defaults.setObject(sender.stringTag(), sender.isOn());
    defaults.synchronize();
}

}  // namespace pv
