#include "screens/ss_edit_person_view_controller.h"

#include "core/log.h"

namespace pv {

SSEditPersonViewController::SSEditPersonViewController() { setTitle("编辑联系人"); }

void SSEditPersonViewController::viewDidLoad() {
    ABPersonViewController::viewDidLoad();
    setAllowsEditing(true);
    setEditing(true, false);
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withSystemItem(
        UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { dismissModalViewControllerAnimated(true); }));
}

void SSEditPersonViewController::setEditing(bool editing, bool animated) {
    const bool finishing = isEditing() && !editing;
    ABPersonViewController::setEditing(editing, animated);
    if (!finishing) return;
    Error error;
    if (!ABAddressBookSave(addressBook(), &error)) log::error("contact not saved: " + error.localizedDescription());
    dismissModalViewControllerAnimated(true);
}

}  // namespace pv
