// The detail screen of a friend known to the service (a microblog friend
// who uses it, or the built-in assistant): the avatar and screen name in
// the header (with the recent calls when the call log opened it), a
// free-call row or an invitation button, the remark name, gender,
// location (a map search), home page and self-description.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/wb_friend.h"
#include "core/notification_center.h"
#include "screens/chat_event_observers.h"
#include "screens/buddy_delegate.h"
#include "screens/detail_rows.h"
#include "screens/app_shell.h"
#include "screens/ss_person_header_view.h"
#include "ui/controllers/table_view_controller.h"

namespace pv {

class BuddyDetailViewController : public UITableViewController,
    public PhoneCallDelegateHolder {
public:
    explicit BuddyDetailViewController(WBFriend wbFriend);
    // The call log: with the lines of the logged calls in the header.
    BuddyDetailViewController(WBFriend wbFriend, const std::vector<std::string>& detailCallRecordList);
    std::string className() const override { return "BuddyDetailViewController"; }

    const WBFriend& wbFriend() const { return wbFriend_; }
    bool isEditing() const { return isEditing_; }
    void setIsEditing(bool editing) { isEditing_ = editing; }
    bool isAllowMakeCall() const { return isAllowMakeCall_; }
    void setIsAllowMakeCall(bool allow) { isAllowMakeCall_ = allow; }
    BuddyDelegate* buddyDelegate() const { return buddyDelegate_; }
    void setBuddyDelegate(BuddyDelegate* delegate) { buddyDelegate_ = delegate; }
    SSPersonHeaderView* headerView() const { return headerView_.get(); }
    const DetailRows& rows() const { return rows_; }

    void displayWBFriend();
    void inviteRegister();
    void processEventServerConnect(const Notification& n);
    void processChtcltEventPresence(const Notification& n);
    void processEventUnbound(const Notification& n);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSectionsInTableView(UITableView&) override { return rows_.numberOfSections(); }
    int numberOfRowsInSection(UITableView&, int section) override { return rows_.rowsInSection(section); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

private:
    void reload();
    void pushRemarkEditor();

    std::shared_ptr<SSPersonHeaderView> headerView_;
    DetailRows rows_;
    WBFriend wbFriend_;
    bool isEditing_ = false;
    bool isAllowMakeCall_ = false;
    BuddyDelegate* buddyDelegate_ = nullptr;
    ChatEventObservers chatEvents_;
    NotificationCenter::Token unbound_;
};

}  // namespace pv
