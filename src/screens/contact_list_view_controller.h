// The contacts tab: the address book's people with their numbers; a tap
// calls the first number. Filling it also fills the application's map from
// each normalised number to its person, which the dial pad and the in-call
// screen read.
#pragma once

#include "core/notification_center.h"
#include "screens/app_shell.h"
#include "screens/row_list_view_controller.h"

namespace pv {

class ContactListViewController : public RowListViewController, public PhoneCallDelegateHolder {
public:
    // Title "通讯录", tab image "toolbar_address.png".
    ContactListViewController();
    std::string className() const override { return "ContactListViewController"; }

    void viewWillAppear(bool animated) override;
    // Reads the address book again.
    void reloadContacts();

private:
    NotificationCenter::Token serverConnect_, presence_, message_;
};

}  // namespace pv
