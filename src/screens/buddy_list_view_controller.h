// The community tab: the microblog friends who use the service, with their
// presence; a tap calls a friend's line for free.
#pragma once

#include "core/notification_center.h"
#include "screens/app_shell.h"
#include "screens/row_list_view_controller.h"

namespace pv {

class BuddyListViewController : public RowListViewController, public PhoneCallDelegateHolder {
public:
    // The interface file "BuddyListViewController"; title "社区好友", tab
    // image "toolbar_fans.png".
    BuddyListViewController();
    std::string className() const override { return "BuddyListViewController"; }

    void viewWillAppear(bool animated) override;
    void reloadBuddies();
    // The microblog account was unbound: the lists empty and the tab returns to its root.
    void processEventUnboundBuddyListRefresh();

private:
    NotificationCenter::Token refresh_, presence_, serverConnect_;
};

}  // namespace pv
