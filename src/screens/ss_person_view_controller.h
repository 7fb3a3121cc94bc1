// The detail screen of one address-book person: under a header with the
// picture, name, organisation and the recent calls (when the call log opened
// it), a free-call row for each of the person's numbers that belongs to a
// friend who uses the service (or one invitation row), then the numbers,
// mail and web addresses, postal addresses and note; a footer with SMS and
// FaceTime buttons. Rows dial, open their address, send an SMS or an
// invitation (reported to the account server), and the Edit button opens
// the contact editor.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/notification_center.h"
#include "screens/chat_event_observers.h"
#include "db/community_buddy.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/address_book_pending_save.h"
#include "screens/detail_rows.h"
#include "screens/app_shell.h"
#include "screens/ss_person_footer_view.h"
#include "screens/ss_person_header_view.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/alert_view.h"

namespace pv {

class ParlavoxApi;

inline constexpr int kSSPersonViewControllerDeleteActionSheetTag = 987;
// The kinds of row that are not address-book properties.
inline constexpr int kSSPersonFreeCallProperty = 100000;
inline constexpr int kSSPersonInvitationProperty = 100002;

class SSPersonViewController : public UITableViewController,
    public PhoneCallDelegateHolder,
                               public UIActionSheetDelegate,
                               public MFMessageComposeViewControllerDelegate {
public:
    // The call log: with the lines of the logged calls in the header.
    SSPersonViewController(ABRecordRef person, std::vector<CommunityBuddy> communityBuddyData,
                           std::vector<std::string> detailCallRecordList);
    // The contact list.
    SSPersonViewController(ABRecordRef person, std::vector<CommunityBuddy> communityBuddyData);
    SSPersonViewController(ABRecordRef person, ABAddressBookRef addressBook,
                           std::vector<CommunityBuddy> communityBuddyData);
    ~SSPersonViewController() override;
    std::string className() const override { return "SSPersonViewController"; }

    const ABRecordRef& displayedPerson() const { return displayedPerson_; }
    // Rebuilds every row; a null person leaves the rows as they are.
    void setDisplayedPerson(ABRecordRef person);
    // The handle given, else one made on first use.
    ABAddressBookRef addressBook();
    void setAddressBook(ABAddressBookRef book) { addressBook_ = std::move(book); }
    // One friend per number of the person that belongs to a user of the
    // service; its name is the number to show.
    const std::vector<CommunityBuddy>& communityBuddyData() const { return communityBuddyData_; }
    void setCommunityBuddyData(std::vector<CommunityBuddy> buddies) { communityBuddyData_ = std::move(buddies); }
    bool isRegister() const { return isRegister_; }
    void setIsRegister(bool v) { isRegister_ = v; }

    SSPersonHeaderView* headerView() const { return headerView_.get(); }
    SSPersonFooterView* footerView() const { return footerView_.get(); }
    const DetailRows& rows() const { return rows_; }

    // Actions.
    void editPerson();
    void sendGSMSMS();
    void facetimePerson() {}
    void inviteRegister();
    void sendSMS(const std::string& number);
    void sendInviteRegisterSMS(const std::string& number);
    void deletePerson();
    void batchSendInvitation(const std::string& json);
    void batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj);
    void processEventServerConnect(const Notification& n);
    void processChtcltEventPresence(const Notification& n);

    // A label of the platform's "_$!<Label>!$_" form without its marks, lower-cased.
    static std::string formatLabel(const std::string& label);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSectionsInTableView(UITableView&) override;
    int numberOfRowsInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) override;
    void actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, int index) override;
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& composer,
                                                         MessageComposeResult result) override;

private:
    explicit SSPersonViewController(const std::vector<std::string>& detailCallRecordList);
    void buildRows();
    void addFreeCallSection();
    void addPropertySection(ABPropertyID property);
    // One number, or a sheet to choose among the person's numbers.
    void chooseNumber(const std::string& title, int tag, void (SSPersonViewController::*single)(const std::string&));
    void presentComposer(const std::string& number, const std::optional<std::string>& body);
    void reload();
    void contactNotRemoved(const Error& failure);

    ABRecordRef displayedPerson_;
    ABAddressBookRef addressBook_;
    std::shared_ptr<SSPersonHeaderView> headerView_;
    std::shared_ptr<SSPersonFooterView> footerView_;
    DetailRows rows_;
    std::vector<Dictionary> phoneRows_;
    bool isRegister_ = false;
    std::vector<CommunityBuddy> communityBuddyData_;
    std::shared_ptr<UIActionSheet> sheet_;
    std::shared_ptr<ABPendingSave> removal_;
    std::shared_ptr<UIAlertView> removalFailure_;
    ChatEventObservers chatEvents_;
};

}  // namespace pv
