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
    const ABAddressBookRef book = addressBook();
    if (book && ABAddressBookSave(book, &error)) {
        dismissModalViewControllerAnimated(true);
        return;
    }
    // The edits stay on screen, for Done again or Cancel; the user is told.
    const std::string reason = book ? error.localizedDescription() : "通讯录无法打开";
    log::error("contact not saved: " + reason);
    ABPersonViewController::setEditing(true, false);
    saveFailure_ = std::make_shared<UIAlertView>("联系人未能保存", reason, nullptr, std::string("确认"),
                                                 std::vector<std::string>{});
    saveFailure_->show();
}

}  // namespace pv
