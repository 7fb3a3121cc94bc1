// The detail screens the call log opens: a contact (its numbers, its free
// calls to friends who use the service, the calls of the log row), a
// community friend, and a number without contact.
#pragma once

#include <string>
#include <vector>

#include "account/wb_friend.h"
#include "db/community_buddy.h"
#include "platform/addressbook/record.h"
#include "screens/app_shell.h"
#include "screens/row_list_view_controller.h"

namespace pv {

class SSPersonViewController : public RowListViewController, public PhoneCallDelegateHolder {
public:
    SSPersonViewController(ABRecordRef person, std::vector<CommunityBuddy> communityBuddyData,
                           std::vector<std::string> detailCallRecordList);
    std::string className() const override { return "SSPersonViewController"; }
    const std::vector<CommunityBuddy>& communityBuddyData() const { return buddies_; }

private:
    ABRecordRef person_;
    std::vector<CommunityBuddy> buddies_;
    std::vector<std::string> lines_;
};

class BuddyDetailViewController : public RowListViewController, public PhoneCallDelegateHolder {
public:
    BuddyDetailViewController(WBFriend wbFriend, std::vector<std::string> detailCallRecordList);
    std::string className() const override { return "BuddyDetailViewController"; }
    // The free-call row dials the friend's line.
    void setIsAllowMakeCall(bool allow);
    const WBFriend& wbFriend() const { return friend_; }

private:
    void rebuild();
    WBFriend friend_;
    std::vector<std::string> lines_;
    bool allowMakeCall_ = false;
};

class SSUnknownPersonViewController : public RowListViewController, public PhoneCallDelegateHolder {
public:
    SSUnknownPersonViewController(UITableViewStyle style, std::vector<std::string> detailCallRecordList);
    std::string className() const override { return "SSUnknownPersonViewController"; }
    void setPersonName(std::string name);
    void setLineNumber(std::string number);
    // The number its call row dials: the line number when the name is the
    // number, otherwise "1081" and the line number.
    std::string numberToDial() const;

private:
    void rebuild();
    std::string personName_, lineNumber_;
    std::vector<std::string> lines_;
};

// The rows of a log row's calls.
ScreenSection callLinesSection(const std::vector<std::string>& lines);

}  // namespace pv
