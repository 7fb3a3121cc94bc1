/*
 * A grouped table with two sections. Section 0 lists the labels and checks the current one;
 * section 1 holds one text field for a custom label. A row tap and pressing return in the field
 * both go through picked(), which hands the label to the caller's callback and pops back to the
 * editor.
 */
#include "ui/addressbook/label_picker_view_controller.h"

#include <algorithm>

#include "platform/services/system_strings.h"
#include "ui/addressbook/localized_label.h"
#include "ui/addressbook/person_editor_cells.h"
#include "ui/controllers/navigation_controller.h"

namespace pv {

ABLabelPickerViewController::ABLabelPickerViewController(std::vector<std::string> labels,
                                                         std::optional<std::string> current, Pick pick)
    : UITableViewController(UITableViewStyle::Grouped), labels_(std::move(labels)), current_(std::move(current)),
      pick_(std::move(pick)) {
    setTitle(localizedSystemString("Label"));
    // A label of the user's own is offered again as it is.
    if (current_ && std::find(labels_.begin(), labels_.end(), *current_) == labels_.end()) labels_.push_back(*current_);
}

int ABLabelPickerViewController::numberOfRowsInSection(UITableView&, int section) {
    // Section 1 always has exactly one row: the custom field.
    return section == 0 ? static_cast<int>(labels_.size()) : 1;
}

UITableViewCellPtr ABLabelPickerViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    if (path.section() == 1) {
        auto cell = std::make_shared<ABFieldCell>();
        UITextField& field = cell->field();
        field.setPlaceholder(localizedSystemString("Custom Label"));
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The handler holds the controller weakly, so the field does not keep the screen alive.
        // Returning from an empty field picks nothing.
        field.addTarget(UIControlEventEditingDidEndOnExit, [weak](UIControl& control, UIEvent*) {
            auto self = std::static_pointer_cast<ABLabelPickerViewController>(weak.lock());
            const std::string text = static_cast<UITextField&>(control).text();
            if (self && !text.empty()) self->picked(text);
        });
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier("ABLabelCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "ABLabelCell");
    const std::string& label = labels_.at(static_cast<std::size_t>(path.row()));
    cell->textLabel()->setText(ABAddressBookCopyLocalizedLabel(label));
    // When current_ is nullopt the comparison is false, so no row gets a checkmark.
    cell->setAccessoryType(label == current_ ? UITableViewCellAccessoryType::Checkmark
                                             : UITableViewCellAccessoryType::None);
    return cell;
}

void ABLabelPickerViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    // Tapping the custom row picks nothing; only return in its field does.
    if (path.section() == 0) picked(labels_.at(static_cast<std::size_t>(path.row())));
}

void ABLabelPickerViewController::picked(const std::string& label) {
    // keep holds the controller alive through the callback and the pop, which may drop its last
    // owner.
    auto keep = shared_from_this();
    // If a text field is editing, it resigns first so the keyboard goes away before the screen
    // leaves.
    if (UITextField* field = dynamic_cast<UITextField*>(UIResponder::current())) field->resignFirstResponder();
    if (pick_) pick_(label);
    if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace pv
