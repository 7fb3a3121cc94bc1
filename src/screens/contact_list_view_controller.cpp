#include "screens/contact_list_view_controller.h"

#include "account/account_keys.h"
#include "addressbook/ab_contacts_helper.h"
#include "chat/client/chtclt.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"

namespace pv {

ContactListViewController::ContactListViewController() {
    setTitle("通讯录");
    tabBarItem().image = UIImage::imageNamed("toolbar_address.png");
    auto& center = NotificationCenter::defaultCenter();
    const auto reload = [this](const Notification&) {
        if (isViewLoaded()) tableView()->reloadData();
    };
    serverConnect_ = center.addObserver(PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr, reload);
    presence_ = center.addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr, reload);
    message_ = center.addObserver(PN_CHTCLT_EVENT_MESSAGE, nullptr, reload);
}

void ContactListViewController::viewWillAppear(bool animated) {
    reloadContacts();
    RowListViewController::viewWillAppear(animated);
}

void ContactListViewController::reloadContacts() {
    AppShell* shell = appShell();
    ScreenSection people;
    for (const auto& contact : ABContactsHelper::contacts()) {
        std::string first;
        for (const Value& number : contact->phoneArray().value_or(Array{})) {
            if (!number.isString()) continue;
            if (first.empty()) first = number.string();
            if (shell)
                shell->allPhoneNumberAndAbId().set(shell->normalizePhoneNumber(number.string()),
                                                   static_cast<int>(contact->recordID()));
        }
        const std::string name = contact->fullName().empty() ? contact->contactName() : contact->fullName();
        std::function<void()> call;
        if (!first.empty())
            call = [this, first] {
                if (PhoneCallDelegate* calls = phoneCallDelegate())
                    calls->dialup(first, true, UserDefaults::standard().stringForKey(account::kAddrAccount));
            };
        people.rows.push_back({name, first, call});
    }
    setSections({people});
}

}  // namespace pv
