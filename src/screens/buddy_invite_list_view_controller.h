// The invitation of mutual followers who do not use the service yet: the
// buddy list reports the stored microblog friends, the user picks some or
// all, and a confirmation posts microblog statuses that @-mention them with
// the invitation text (through the buddy list) and reports the invited
// people to the account server.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/wb_friend.h"
#include "core/notification_center.h"
#include "screens/buddy_delegate.h"
#include "screens/buddy_invite_delegate.h"
#include "screens/buddy_invite_list_header_view.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/extensions/root_view_overlay.h"
#include "ui/views/alert_view.h"

namespace pv {

class ParlavoxApi;

class BuddyInviteListViewController : public UITableViewController,
                                      public BuddyInviteDelegate,
                                      public UIAlertViewDelegate {
public:
    // Title "邀请Sina互粉好友".
    BuddyInviteListViewController();
    ~BuddyInviteListViewController() override;
    std::string className() const override { return "BuddyInviteListViewController"; }

    BuddyDelegate* buddyDelegate() const { return buddyDelegate_; }
    void setBuddyDelegate(BuddyDelegate* d) { buddyDelegate_ = d; }
    BuddyInviteListHeaderView* headView() const { return headView_.get(); }
    const std::vector<WBFriend>& inviteBuddyList() const { return inviteBuddyList_; }
    // The chosen rows, in row order.
    std::vector<int> selectedRows() const;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void notifyGetRemoteAttachedBuddyListDidReceive(const std::map<std::string, CommunityBuddy>& buddies) override;

    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(inviteBuddyList_.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 50; }
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

    void selectBuddy(UIButton& button);
    void selectAllBuddy();
    void showRightBarButtonItem();

    void sendInvite();
    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int buttonIndex) override;
    void sendInviteMessage();
    void batchSendInvitation(const std::optional<std::string>& friendsData);

    void showProgressHUDWithLabel(const std::string& label, bool animated);
    void hiddenProgressHUD(bool animated);
    void processEventUnbound(const Notification& n);

private:
    void batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj);
    bool isChosen(int row) const;

    std::shared_ptr<BuddyInviteListHeaderView> headView_;
    // The chosen people by microblog user id: a list filled again keeps them.
    std::set<std::string> selectedPeople_;
    std::vector<WBFriend> inviteBuddyList_;
    RootViewOverlay progressHUD_;
    BuddyDelegate* buddyDelegate_ = nullptr;
    std::shared_ptr<UIAlertView> confirm_;
    NotificationCenter::Token unbound_;
};

}  // namespace pv
