// The contacts tab: the address book in two views chosen in the navigation
// bar. "Parlavox" lists the contacts whose mobile numbers belong to friends
// who use the service, led by the built-in assistant, the online first;
// "全部" lists everyone in alphabetical sections with an index and a search
// that understands pinyin. Every row's call button shows the friend's
// presence and dials the friend's line; a row opens the person's detail.
// The tab also keeps the address-book friends in step with the account
// server in both directions (contact_list_friend_sync.cpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/notification_center.h"
#include "core/run_loop.h"
#include "db/community_buddy.h"
#include "foundation/extensions/pinyin_util.h"
#include "platform/addressbook/address_book.h"
#include "screens/addr_friend_update_list.h"
#include "screens/chat_event_observers.h"
#include "screens/contact_search.h"
#include "screens/friend_download.h"
#include "screens/app_shell.h"
#include "ui/addressbook/new_person_view_controller.h"
#include "ui/controllers/search_display_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/extensions/call_button_extend.h"
#include "ui/views/alert_view.h"
#include "ui/views/switch.h"

namespace pv {

class ParlavoxApi;

class ContactListViewController : public UITableViewController,
    public PhoneCallDelegateHolder,
                                  public ABNewPersonViewControllerDelegate,
                                  public UIActionSheetDelegate {
public:
    // Title "通讯录", tab image "toolbar_address.png"; starts on the all-contacts view.
    ContactListViewController();
    ~ContactListViewController() override;
    std::string className() const override { return "ContactListViewController"; }


    // ---- what the screen shows ----
    // 0 the registered view, 1 all contacts.
    int seqCtrlIndex() const { return seqCtrlIndex_; }
    UISegmentedControl* segmentedControl() const { return segCtrl_.get(); }
    UISearchBar* searchBar() const { return searchBar_.get(); }
    UISearchDisplayController* searchDisplayController() const { return searchDC_.get(); }
    const std::vector<IndexedContact>& contactListArray() const { return contactListArray_; }
    // Positions in contactListArray, one list per letter.
    const std::vector<std::vector<std::size_t>>& sectionArray() const { return sectionArray_; }
    const std::vector<std::shared_ptr<ABContact>>& parlavoxArray() const { return parlavoxArray_; }
    const std::vector<std::size_t>& filteredArray() const { return filteredArray_; }
    const AddrFriends& allAddrFriends() const { return allAddrFriendsDic_; }
    const PhoneKeyOwners& allPhoneKeyAndAb() const { return allPhoneKeyAndAb_; }
    const std::map<std::string, std::string>& allAddrPresenceListeners() const { return allAddrPresenceListenerDic_; }

    void segCtrlValueChanged();
    void addContact();
    void dialIPCallUp(UICallButtonExtend& sender);
    void showTableFooterView(int count);
    void assembleContactSectionData();
    void queryAddrFriendsListLocal();
    void sortParlavoxArray();
    void addressBookHasChanged();
    void processEventServerConnect(const Notification& n);
    void processChtcltEventPresence(const Notification& n);
    void processChtcltEventMessage(const Notification& n);
    // Runs the search over the whole address book (the results table asks for it).
    void filterContentForSearchText(const std::string& text);

    // ---- the friend synchronisation with the account server ----
    // The download from the first page (position ""); it follows its pages
    // itself. While one runs, another follows it.
    void getAddrFriends(const std::string& position);
    bool isDownloading() const { return download_.isRunning(); }
    // The difference of the address book and the friends, uploaded.
    void uploadAddrFriends();
    void updateAddrFriends(const Array& changes);
    void updateAddrFriendsDidReceive(ParlavoxApi& request, const Value& obj);

    // ---- the screen ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int numberOfSectionsInTableView(UITableView& table) override;
    int numberOfRowsInSection(UITableView& table, int section) override;
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView& table) override;
    std::optional<std::string> titleForHeaderInSection(UITableView& table, int section) override;
    std::optional<int> sectionForSectionIndexTitle(UITableView& table, const std::string& title, int index) override;
    std::optional<double> heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController& controller,
                                                         const ABRecordRef& person) override;
    void actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, int index) override;

private:
    bool isSearchTable(const UITableView& table) const;
    // The contact of a row: the registered view's rows follow the assistant.
    std::shared_ptr<ABContact> contactAt(const UITableView& table, const NSIndexPath& path) const;
    UITableViewCellPtr contactCell(UITableView& table, const NSIndexPath& path, const ABContact& contact);
    UITableViewCellPtr assistantCell(UITableView& table);
    // The friends behind the contact's mobile numbers (named by their numbers).
    std::vector<CommunityBuddy> contactFriends(const ABContact& contact, bool onlineOnly) const;
    bool isCallable(const CommunityBuddy& buddy) const;
    void dial(const std::string& line);
    void reloadTable();
    // Phone key -> the first contact (record id text) holding the mobile number.
    PhoneKeyOwners mobileNumberOwners() const;
    // After the delay, on the main loop, while the screen lives.
    void afterDelay(double seconds, std::function<void(ContactListViewController&)> fn);
    std::shared_ptr<ContactListViewController> self();
    FriendDownload makeFriendDownload();
    CommunityBuddy takeDownloadedFriend(const WBFriend& f);
    void downloadedFriendsStored(const FriendChanges& changes);
    // Drops the friend from the maps and the registered view's friends.
    void forgetFriend(const std::string& uid);

    std::shared_ptr<UISearchBar> searchBar_;
    std::unique_ptr<UISearchDisplayController> searchDC_;
    std::shared_ptr<UISegmentedControl> segCtrl_;
    std::vector<IndexedContact> contactListArray_;
    std::vector<std::size_t> filteredArray_;
    std::vector<std::vector<std::size_t>> sectionArray_;
    std::vector<std::shared_ptr<ABContact>> parlavoxArray_;
    std::vector<CommunityBuddy> parlavoxCmBuddyArray_;
    AddrFriends allAddrFriendsDic_;
    PhoneKeyOwners allPhoneKeyAndAb_;
    std::map<std::string, std::string> allAddrPresenceListenerDic_;
    int seqCtrlIndex_ = 1;
    PinyinUtil pyUtil_;
    ABAddressBookRef addressBook_;
    std::shared_ptr<UIActionSheet> sheet_;
    std::vector<std::shared_ptr<Timer>> timers_;
    ChatEventObservers chatEvents_;
    FriendDownload download_ = makeFriendDownload();
};

}  // namespace pv
