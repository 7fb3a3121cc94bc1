/*
 * Drives the contacts tab. It reads the address book into contactListArray_, files each contact's
 * position into one of kSectionCount letter sections sorted by collated name, and maps every
 * mobile number's phone key to the text of its owner's record id. Friends, from the local database
 * or from a download, fill allAddrFriendsDic_ under their uid. sortParlavoxArray turns the friends
 * linked to a contact into the registered view, with online friends first. Every table method
 * branches on seqCtrlIndex_ (0 registered, 1 all) and on whether the search results table is
 * asking. Call buttons store their row's index path, with section -1 for the search table, so
 * dialIPCallUp can find the contact again.
 */
#include "screens/contact_list_view_controller.h"

#include <unicode/coll.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "account/account_keys.h"
#include "addressbook/ab_contacts_helper.h"
#include "chat/client/chtclt.h"
#include "core/log.h"
#include "db/weibo_buddy_mgr.h"
#include "http_ui/image_view_web_cache.h"
#include "screens/app_shell.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/buddy_invite_item_table_cell.h"
#include "screens/builtin_assistant.h"
#include "screens/count_footer.h"
#include "screens/phone_keys.h"
#include "screens/shell_services.h"
#include "screens/ss_person_view_controller.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/views/label.h"

namespace pv {

namespace {

// Marks the sheet that chooses which number to dial, so the dismiss handler acts on that sheet
// alone.
constexpr int kDialSheetTag = 1;
// sectionArray_ holds this many lists from the constructor on, so section indices 0 to 26 stay
// valid even before the address book is read.
constexpr int kSectionCount = 27;
constexpr const char* kAssistantGreeting = "任何问题，欢迎随时联系我！";

// Names compare as the user's language orders them (Chinese by pinyin).
class NameOrder {
public:
    // Uses a collator for the Chinese locale; if creating it fails, the collator is dropped and
    // comparison falls back to plain byte order.
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale("zh"), status));
        if (U_FAILURE(status)) collator_.reset();
    }
    bool operator()(const std::string& a, const std::string& b) const {
        if (!collator_) return a < b;
        UErrorCode status = U_ZERO_ERROR;
        // Only a strict "less" result counts, so equal names compare false both ways and
        // stable_sort keeps their order.
        return collator_->compareUTF8(a, b, status) == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

// Built on first use and shared by every sort, so the collator is created once.
const NameOrder& nameOrder() {
    static const NameOrder order;
    return order;
}

// Registered with this screen as context. While the book still has unsaved changes the call is
// ignored; otherwise the contact lists are rebuilt.
void addressBookChangeCallback(ABAddressBook* book, const Value&, void* context) {
    if (book && ABAddressBookHasUnsavedChanges(book->shared_from_this())) return;
    log::info("!!!!!Address Book Changed!");
    static_cast<ContactListViewController*>(context)->addressBookHasChanged();
}

// Uses the remark name when it is set and not empty, else the screen name, else ""; e.g. name ""
// and screen name "Li" gives "Li".
std::string showName(const CommunityBuddy& buddy) {
    return buddy.name && !buddy.name->empty() ? *buddy.name : buddy.screenName.value_or("");
}

}  // namespace

ContactListViewController::ContactListViewController() {
    setTitle("通讯录");
    tabBarItem().image = UIImage::imageNamed("toolbar_address.png");
    sectionArray_.assign(kSectionCount, {});
    addressBook_ = ABAddressBookCreate(nullptr);
    // The callback and this pointer are registered as a pair; the destructor unregisters the same
    // pair.
    if (addressBook_) ABAddressBookRegisterExternalChangeCallback(addressBook_, addressBookChangeCallback, this);
}

ContactListViewController::~ContactListViewController() {
    if (addressBook_) ABAddressBookUnregisterExternalChangeCallback(addressBook_, addressBookChangeCallback, this);
    // Pending timers are invalidated so their callbacks cannot run after the screen is gone.
    for (auto& timer : timers_) timer->invalidate();
    // Clears the open sheet's pointer back to this screen.
    if (sheet_) sheet_->setDelegate(nullptr);
}

// Requires the screen to be owned by a shared pointer already, since it goes through
// shared_from_this.
std::shared_ptr<ContactListViewController> ContactListViewController::self() {
    return std::static_pointer_cast<ContactListViewController>(shared_from_this());
}

void ContactListViewController::afterDelay(double seconds, std::function<void(ContactListViewController&)> fn) {
    // The timer holds only a weak pointer, so a pending delay does not keep the screen alive; if
    // the screen is gone the callback is skipped.
    std::weak_ptr<ContactListViewController> weak = self();
    // Fractional seconds are converted to the timer's duration type, e.g. 0.5 becomes 500 ms.
    timers_.push_back(Timer::scheduled(RunLoop::main(),
                                       std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(seconds)),
                                       false, [weak, fn](Timer&) {
                                           if (auto held = weak.lock()) fn(*held);
                                       }));
    // Fired timers are dropped as new ones come.
    std::erase_if(timers_, [](const std::shared_ptr<Timer>& t) { return !t->isValid(); });
}

// ---- the screen ----

void ContactListViewController::viewDidLoad() {
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add, [this](UIBarButtonItem&) { addContact(); }));
    segCtrl_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Parlavox", "全部"});
    segCtrl_->setSegmentedControlStyle(UISegmentedControlStyle::Bar);
    segCtrl_->setFrame({0, 7, 160, 30});
    // Index 1 matches seqCtrlIndex_'s initial value of 1, so the control and the data both start
    // on the all-contacts view.
    segCtrl_->setSelectedSegmentIndex(1);
    segCtrl_->addTarget(UIControlEventValueChanged, [this](UIControl&, UIEvent*) { segCtrlValueChanged(); });
    navigationItem().setTitleView(segCtrl_);

    searchBar_ = std::make_shared<UISearchBar>(CGRect{0, 0, 320, 44});
    searchBar_->setPlaceholder("搜索");
    searchBar_->setAutocorrectionType(UITextAutocorrectionType::No);
    searchBar_->setAutocapitalizationType(UITextAutocapitalizationType::None);
    searchBar_->setKeyboardType(UIKeyboardType::ASCIICapable);
    // The search bar sits in the table header; segCtrlValueChanged removes it for the registered
    // view and puts it back for all contacts.
    tableView()->setTableHeaderView(searchBar_);
    // The results table uses this screen as its data source and delegate too, which is why every
    // table method checks isSearchTable.
    searchDC_ = std::make_unique<UISearchDisplayController>(searchBar_, this);
    searchDC_->setSearchResultsDataSource(this);
    searchDC_->setSearchResultsDelegate(this);

    // The observers live in chatEvents_ and go away with the screen.
    chatEvents_ = ChatEventObservers::observe(this, &ContactListViewController::processEventServerConnect,
                                              &ContactListViewController::processChtcltEventPresence,
                                              &ContactListViewController::processChtcltEventMessage);
}

void ContactListViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    // The address book and the stored friends are read only while no friends are known. Every
    // appearance starts a download from the first page.
    if (allAddrFriendsDic_.empty()) {
        assembleContactSectionData();
        queryAddrFriendsListLocal();
    }
    getAddrFriends("");
}

void ContactListViewController::reloadTable() {
    // The main table is reloaded only when its view is loaded; the results table only while a
    // search is active.
    if (isViewLoaded()) tableView()->reloadData();
    if (searchDC_ && searchDC_->isActive()) searchDC_->searchResultsTableView()->reloadData();
}

bool ContactListViewController::isSearchTable(const UITableView& table) const {
    return searchDC_ && &table == searchDC_->searchResultsTableView().get();
}

// ---- building the lists ----

void ContactListViewController::assembleContactSectionData() {
    const auto normalize = [](const std::string& number) { return normalizedPhoneNumber(number); };
    contactListArray_.clear();
    for (auto& contact : ABContactsHelper::contacts())
        contactListArray_.push_back(IndexedContact::of(std::move(contact), normalize));
    sectionArray_.assign(kSectionCount, {});
    // Sections store positions, not copies. A contact whose name maps to no section (index below
    // 0) appears only in search.
    for (std::size_t i = 0; i < contactListArray_.size(); ++i) {
        const int section = contactSectionIndex(contactListArray_[i].fullName);
        if (section >= 0) sectionArray_[section].push_back(i);
    }
    // The footer counts whichever view is showing at the moment.
    showTableFooterView(static_cast<int>(seqCtrlIndex_ == 1 ? contactListArray_.size() : parlavoxArray_.size()));
    // A stable sort keeps address-book order among names that collate equal.
    for (auto& section : sectionArray_)
        std::stable_sort(section.begin(), section.end(), [this](std::size_t a, std::size_t b) {
            return nameOrder()(contactListArray_[a].fullName, contactListArray_[b].fullName);
        });
    reloadTable();

    if (AppShell* shell = appShell())
        for (const IndexedContact& contact : contactListArray_)
            for (const std::string& number : contact.normalizedPhones)
                shell->allPhoneNumberAndAbId().set(number, contact.recordID);
    // The owners are rebuilt on every read; an upload follows only once some friends are known.
    allPhoneKeyAndAb_ = mobileNumberOwners();
    if (!allAddrFriendsDic_.empty()) uploadAddrFriends();
}

PhoneKeyOwners ContactListViewController::mobileNumberOwners() const {
    PhoneKeyOwners owners;
    for (const IndexedContact& contact : contactListArray_) {
        const std::string record = std::to_string(contact.recordID);
        for (const std::string& number : contact.normalizedPhones)
            // The first contact that holds a mobile number keeps it.
            if (isMobileNumber(number)) owners.emplace(phoneKey(number), record);
    }
    return owners;
}

void ContactListViewController::queryAddrFriendsListLocal() {
    AppShell* shell = appShell();
    // With no shell or no database, the lists are left as they are.
    if (!shell || !shell->appDb()) return;
    std::vector<CommunityBuddy> rows = WeiboBuddyMgr(shell->appDb()).queryWeiboBuddyListByType(std::string("addr"));
    // An empty query leaves the in-memory friends untouched, so friends downloaded earlier stay.
    if (rows.empty()) return;
    allAddrFriendsDic_.clear();
    allAddrPresenceListenerDic_.clear();
    parlavoxCmBuddyArray_.clear();
    // The owners of the address book's numbers stay, so that a friend the
    // next download brings is linked to its contact; a stored friend linked
    // to nobody is linked to the contact that holds its number now.
    allPhoneKeyAndAb_ = mobileNumberOwners();
    for (CommunityBuddy& row : rows) {
        const std::string key = row.wUid.value_or("");
        const auto owner = allPhoneKeyAndAb_.find(key);
        // A stored row not linked to any contact (abUid ≤ 0) takes the record id of the contact
        // that owns its uid now; e.g. an owner of "17" and abUid 0 gives 17.
        if (row.abUid <= 0 && owner != allPhoneKeyAndAb_.end())
            row.abUid = static_cast<int>(decimalInteger(owner->second).value_or(row.abUid));
        // emplace adds uid → abUid only when the key is absent, so an owner taken from the address
        // book wins over the stored link.
        allPhoneKeyAndAb_.emplace(key, std::to_string(row.abUid));
        // Only rows with a chat id are listened to for presence. Of those, only rows linked to a
        // contact (abUid > 0) join the registered view.
        if (row.kvId != 0) {
            allAddrPresenceListenerDic_[std::to_string(row.kvId)] = key;
            if (row.abUid > 0) parlavoxCmBuddyArray_.push_back(row);
        }
        // The row is moved only after its last use above.
        allAddrFriendsDic_[key] = std::move(row);
    }
    sortParlavoxArray();
    reloadTable();
}

void ContactListViewController::sortParlavoxArray() {
    // The online mark is recomputed on every sort, so presence changes reorder the view.
    for (CommunityBuddy& buddy : parlavoxCmBuddyArray_)
        buddy.onlineStautsInt = friendOnlineMark(buddy.kvId, buddy.isSupportPush != 0) ? 1 : 0;
    std::stable_sort(parlavoxCmBuddyArray_.begin(), parlavoxCmBuddyArray_.end(),
                     [](const CommunityBuddy& a, const CommunityBuddy& b) {
                         // Online friends (1) come before offline ones (0); within each group,
                         // friends are ordered by collated display name.
                         if (a.onlineStautsInt != b.onlineStautsInt) return a.onlineStautsInt > b.onlineStautsInt;
                         return nameOrder()(showName(a), showName(b));
                     });
    // The people as the address book was last read (it is read again on
    // every change); one not among them is looked up in the address book.
    std::unordered_map<ABRecordID, std::shared_ptr<ABContact>> people;
    for (const IndexedContact& contact : contactListArray_) people.emplace(contact.recordID, contact.contact);
    parlavoxArray_.clear();
    // A contact with several friend numbers is listed once, at the place of its highest-ranked
    // friend.
    std::unordered_set<int> seen;
    for (const CommunityBuddy& buddy : parlavoxCmBuddyArray_) {
        if (!seen.insert(buddy.abUid).second) continue;
        if (const auto known = people.find(buddy.abUid); known != people.end()) {
            parlavoxArray_.push_back(known->second);
        } else if (addressBook_) {
            if (ABRecordRef person = ABAddressBookGetPersonWithRecordID(addressBook_, buddy.abUid))
                parlavoxArray_.push_back(ABContact::contactWithRecord(person));
        }
    }
}

void ContactListViewController::showTableFooterView(int count) {
    // A zero count or an unloaded view leaves whatever footer was set before.
    if (count <= 0 || !isViewLoaded()) return;
    auto label = countFooterLabel(count);
    label->setTextColor(UIColor::grayColor());
    tableView()->setTableFooterView(label);
}

void ContactListViewController::filterContentForSearchText(const std::string& text) {
    filteredArray_.clear();
    // filteredArray_ holds positions in contactListArray_, just as the sections do.
    const ContactSearch search(text);
    for (std::size_t i = 0; i < contactListArray_.size(); ++i)
        if (search.matches(contactListArray_[i])) filteredArray_.push_back(i);
}

// ---- table ----

int ContactListViewController::numberOfSectionsInTableView(UITableView& table) {
    // The registered view and the search results each have one section.
    if (seqCtrlIndex_ == 0 || isSearchTable(table)) return 1;
    return kSectionCount;
}

int ContactListViewController::numberOfRowsInSection(UITableView& table, int section) {
    // One extra row, because row 0 is the assistant.
    if (seqCtrlIndex_ == 0) return static_cast<int>(parlavoxArray_.size()) + 1;
    if (isSearchTable(table)) {
        // Filtering runs each time the results table asks for its row count, so filteredArray_
        // follows the search text when cells are built.
        filterContentForSearchText(searchBar_ ? searchBar_->text() : std::string());
        return static_cast<int>(filteredArray_.size());
    }
    if (section < 0 || section >= kSectionCount) return 0;
    return static_cast<int>(sectionArray_[section].size());
}

std::optional<std::vector<std::string>> ContactListViewController::sectionIndexTitlesForTableView(UITableView& table) {
    if (seqCtrlIndex_ == 0 || isSearchTable(table)) return std::nullopt;
    return contactSectionLetters();
}

std::optional<std::string> ContactListViewController::titleForHeaderInSection(UITableView& table, int section) {
    if (seqCtrlIndex_ == 0 || isSearchTable(table) || section < 0 || section >= kSectionCount) return std::nullopt;
    // Empty letter sections get no header.
    if (sectionArray_[section].empty()) return std::nullopt;
    return contactSectionLetters()[section];
}

std::optional<int> ContactListViewController::sectionForSectionIndexTitle(UITableView& table, const std::string& title,
                                                                          int) {
    if (seqCtrlIndex_ == 0) return -1;
    if (title == UITableViewIndexSearch) {
        // The search symbol in the index scrolls to the search bar instead of to a section.
        if (searchBar_) table.setContentOffset({0, searchBar_->frame().origin.y});
        return -1;
    }
    const auto& letters = contactSectionLetters();
    const auto it = std::find(letters.begin(), letters.end(), title);
    return it == letters.end() ? -1 : static_cast<int>(it - letters.begin());
}

std::optional<double> ContactListViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& path) {
    // The assistant row is 50 points tall; every other row is 44.
    return seqCtrlIndex_ == 0 && path.row() == 0 ? 50 : 44;
}

std::shared_ptr<ABContact> ContactListViewController::contactAt(const UITableView& table,
                                                                const NSIndexPath& path) const {
    // pick returns nullptr for a position past the end of contactListArray_.
    const auto pick = [&](std::size_t i) { return i < contactListArray_.size() ? contactListArray_[i].contact : nullptr; };
    if (seqCtrlIndex_ == 0) {
        // Subtracts one because row 0 is the assistant; the assistant row itself therefore maps to
        // no contact.
        const int i = path.row() - 1;
        return i >= 0 && i < static_cast<int>(parlavoxArray_.size()) ? parlavoxArray_[i] : nullptr;
    }
    // Section -1 is what call buttons store for search-table rows, so the dial path also reads
    // filteredArray_.
    if (isSearchTable(table) || path.section() == -1)
        return path.row() >= 0 && path.row() < static_cast<int>(filteredArray_.size()) ? pick(filteredArray_[path.row()])
                                                                                        : nullptr;
    if (path.section() < 0 || path.section() >= kSectionCount) return nullptr;
    const auto& section = sectionArray_[path.section()];
    return path.row() >= 0 && path.row() < static_cast<int>(section.size()) ? pick(section[path.row()]) : nullptr;
}

UITableViewCellPtr ContactListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    if (seqCtrlIndex_ == 0 && path.row() == 0) return assistantCell(table);
    const auto contact = contactAt(table, path);
    // A row with no contact gets a fresh blank cell.
    if (!contact) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    return contactCell(table, path, *contact);
}

UITableViewCellPtr ContactListViewController::contactCell(UITableView& table, const NSIndexPath& path,
                                                          const ABContact& contact) {
    UITableViewCellPtr cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    cell->textLabel()->setText(contact.fullName());
    // The accessory is cleared because reused cells may still carry another row's call button.
    cell->setAccessoryView(nullptr);
    std::optional<bool> online;
    // The first callable friend number that is online sets the button enabled and stops the loop.
    // If none is online, the last one checked leaves it disabled; with no callable friend there is
    // no button. E.g. numbers A offline and B online give an enabled button.
    for (const Value& phone : contact.phoneArray().value_or(Array{})) {
        if (!phone.isString()) continue;
        const auto known = allAddrFriendsDic_.find(phoneKey(normalizedPhoneNumber(phone.string())));
        // linenumber is dereferenced only after isCallable has confirmed it holds a value.
        if (known == allAddrFriendsDic_.end() || !isCallable(known->second) || known->second.linenumber->empty()) continue;
        online = friendOnlineMark(known->second.kvId, known->second.isSupportPush != 0);
        if (*online) break;
    }
    if (!online) return cell;
    auto button = std::make_shared<UICallButtonExtend>();
    const UIImagePtr image = UIImage::imageNamed(*online ? "dial_normal.png" : "dial_disable.png");
    button->setImage(image, UIControlStateNormal);
    if (image) button->setFrame({0, 0, image->size().width, image->size().height});
    button->setAccessibilityLabel("呼叫");
    button->setEnabled(*online);
    if (*online)
        button->addTarget(UIControlEventTouchUpInside, [this, raw = button.get()](UIControl&, UIEvent*) { dialIPCallUp(*raw); });
    // Search-table rows record section -1, so dialIPCallUp looks the row up in the results table.
    button->setIndexPath(NSIndexPath::indexPathForRow(path.row(), isSearchTable(table) ? -1 : path.section()));
    cell->setAccessoryView(button);
    return cell;
}

UITableViewCellPtr ContactListViewController::assistantCell(UITableView& table) {
    UITableViewCellPtr cell = table.dequeueReusableCellWithIdentifier("PARLAVOX_ASSISTANT");
    // A reused assistant cell is returned as it is, so the avatar frame and button are built once
    // per cell.
    if (cell) return cell;
    cell = std::make_shared<BuddyInviteItemTableCell>("PARLAVOX_ASSISTANT");
    cell->textLabel()->setText(kAssistantName);
    cell->detailTextLabel()->setText(kAssistantGreeting);
    UIImageView* avatar = cell->imageView();
    if (const auto url = Url::parse(assistantPictureURL()))
        setImageWithURL(*avatar, *url, UIImage::imageNamed("default_avatar.png"));
    auto frame = std::make_shared<UIImageView>(UIImage::imageNamed("user_pic_frame.png"));
    frame->setFrame({0, 0, 40, 40});
    frame->setContentMode(UIViewContentMode::ScaleAspectFit);
    avatar->addSubview(frame);
    auto button = std::make_shared<UICallButtonExtend>();
    const UIImagePtr image = UIImage::imageNamed("dial_normal.png");
    button->setImage(image, UIControlStateNormal);
    if (image) button->setFrame({0, 0, image->size().width, image->size().height});
    button->setAccessibilityLabel("呼叫");
    // Row 0, section 0, so dialIPCallUp treats a press in the registered view as the assistant.
    button->setIndexPath(NSIndexPath::indexPathForRow(0, 0));
    button->addTarget(UIControlEventTouchUpInside, [this, raw = button.get()](UIControl&, UIEvent*) { dialIPCallUp(*raw); });
    cell->setAccessoryView(button);
    return cell;
}

void ContactListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    UINavigationController* navigation = navigationController();
    if (!navigation) return;
    if (seqCtrlIndex_ == 0 && path.row() == 0) {
        // The assistant row opens the built-in assistant's detail, with calling allowed.
        auto detail = std::make_shared<BuddyDetailViewController>(builtinAssistantFriend(kAssistantNumber));
        detail->setIsAllowMakeCall(true);
        navigation->pushViewController(detail, true);
        return;
    }
    const auto contact = contactAt(table, path);
    if (!contact) return;
    std::vector<CommunityBuddy> buddies;
    for (const Value& phone : contact->phoneArray().value_or(Array{})) {
        if (!phone.isString()) continue;
        const std::string number = normalizedPhoneNumber(phone.string());
        if (!isMobileNumber(number)) continue;
        const auto known = allAddrFriendsDic_.find(phoneKey(number));
        // Only mobile numbers whose friend has a positive chat id are kept; each copy is named by
        // its number.
        if (known == allAddrFriendsDic_.end() || known->second.kvId <= 0) continue;
        CommunityBuddy buddy = known->second;
        buddy.name = number;
        buddies.push_back(std::move(buddy));
    }
    navigation->pushViewController(std::make_shared<SSPersonViewController>(contact->record(), std::move(buddies)),
                                   true);
}

// ---- calls ----

bool ContactListViewController::isCallable(const CommunityBuddy& buddy) const {
    // Needs a chat id and a line number that is present. An empty line number still passes here;
    // contactCell checks for emptiness separately.
    return buddy.kvId != 0 && buddy.linenumber.has_value();
}

void ContactListViewController::dial(const std::string& line) {
    // Without a delegate nothing is dialled.
    if (PhoneCallDelegate* delegate = phoneCallDelegate())
        delegate->dialup(line, true, ownAccountMeta(account::kAddrAccount));
}

std::vector<CommunityBuddy> ContactListViewController::contactFriends(const ABContact& contact, bool onlineOnly) const {
    std::vector<CommunityBuddy> out;
    for (const Value& phone : contact.phoneArray().value_or(Array{})) {
        if (!phone.isString()) continue;
        const std::string number = normalizedPhoneNumber(phone.string());
        if (!isMobileNumber(number)) continue;
        const auto known = allAddrFriendsDic_.find(phoneKey(number));
        if (known == allAddrFriendsDic_.end() || known->second.kvId == 0) continue;
        if (onlineOnly && !friendOnlineMark(known->second.kvId, known->second.isSupportPush != 0)) continue;
        CommunityBuddy buddy = known->second;
        buddy.name = number;
        out.push_back(std::move(buddy));
    }
    return out;
}

void ContactListViewController::dialIPCallUp(UICallButtonExtend& sender) {
    if (!sender.indexPath()) return;
    const NSIndexPath path = *sender.indexPath();
    // The assistant's button dials the assistant's number.
    if (seqCtrlIndex_ == 0 && path.row() == 0) {
        dial(kAssistantNumber);
        return;
    }
    UITableView* table = isViewLoaded() ? tableView().get() : nullptr;
    // Buttons from the search table resolve their row against the results table.
    if (path.section() == -1 && searchDC_) table = searchDC_->searchResultsTableView().get();
    if (!table) return;
    const auto contact = contactAt(*table, path);
    if (!contact) return;
    const std::vector<CommunityBuddy> online = contactFriends(*contact, true);
    // Exactly one online friend is dialled directly. Several open a sheet with one button per
    // number; none does nothing.
    if (online.size() == 1) {
        if (isCallable(online.front())) dial(*online.front().linenumber);
        return;
    }
    if (online.empty()) return;
    std::vector<std::string> buttons;
    for (const CommunityBuddy& buddy : online) buttons.push_back(buddy.name.value_or(""));
    sheet_ = std::make_shared<UIActionSheet>("拨打 \"" + contact->fullName() + "\" Parlavox免费电话", this, std::nullopt,
                                             std::nullopt, buttons);
    // Cancel is appended after the number buttons, and its index is recorded for the dismiss
    // check.
    sheet_->setCancelButtonIndex(sheet_->addButtonWithTitle("取消"));
    sheet_->setTag(kDialSheetTag);
    sheet_->showInView(view().get());
}

void ContactListViewController::actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, int index) {
    // Releases the sheet held since dialIPCallUp.
    if (&sheet == sheet_.get()) sheet_.reset();
    if (sheet.tag() != kDialSheetTag || index == sheet.cancelButtonIndex() || index < 0) return;
    // Button titles are the normalized numbers that contactFriends set as names, so the phone key
    // of a title finds the friend again.
    const std::string number = sheet.buttonTitleAtIndex(index);
    const auto known = allAddrFriendsDic_.find(phoneKey(number));
    if (known == allAddrFriendsDic_.end() || !isCallable(known->second)) return;
    dial(*known->second.linenumber);
}

// ---- views, people and events ----

void ContactListViewController::segCtrlValueChanged() {
    // Without the control, the current view is kept.
    seqCtrlIndex_ = segCtrl_ ? segCtrl_->selectedSegmentIndex() : seqCtrlIndex_;
    if (seqCtrlIndex_ == 0) {
        // The registered view has no search bar.
        tableView()->setTableHeaderView(nullptr);
        showTableFooterView(static_cast<int>(parlavoxArray_.size()));
    } else {
        tableView()->setTableHeaderView(searchBar_);
        showTableFooterView(static_cast<int>(contactListArray_.size()));
    }
    reloadTable();
}

void ContactListViewController::addContact() {
    auto editor = std::make_shared<ABNewPersonViewController>();
    editor->setNewPersonViewDelegate(this);
    if (UINavigationController* navigation = navigationController()) navigation->pushViewController(editor, true);
}

void ContactListViewController::newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&,
                                                                                const ABRecordRef& person) {
    // A saved person triggers a rebuild after 0.5 s; cancelling (null person) only pops the
    // editor.
    if (person) afterDelay(0.5, [](ContactListViewController& screen) { screen.assembleContactSectionData(); });
    if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ContactListViewController::addressBookHasChanged() { assembleContactSectionData(); }

void ContactListViewController::processEventServerConnect(const Notification&) {
    // A connection change re-sorts the list so the online marks follow it.
    sortParlavoxArray();
    reloadTable();
}

void ContactListViewController::processChtcltEventPresence(const Notification& n) {
    const PresenceEvent presence = presenceEvent(n);
    // Re-sorts only when push was switched off or the chat id belongs to an address-book friend;
    // other presence events are ignored.
    if (!presence.pushSwitchedOff &&
        (!presence.kvId || !allAddrPresenceListenerDic_.count(std::to_string(*presence.kvId))))
        return;
    sortParlavoxArray();
    reloadTable();
}

void ContactListViewController::processChtcltEventMessage(const Notification& n) {
    // A data-update message carrying "friends_update_addr" restarts the download from the first
    // page.
    if (n.userInfo.isDictionary() && n.userInfo.dictionary().contains("friends_update_addr")) getAddrFriends("");
}

}  // namespace pv
