/*
 * The detail screen of one address-book person, shown as a grouped table. Each constructor creates
 * the header; setDisplayedPerson then stores the person and its book and calls buildRows.
 * buildRows fills the header and rebuilds the sectioned rows_, keeping the phone rows again in
 * phoneRows_. The table callbacks choose a cell kind and height from each row's "property".
 * Tapping a row dials a line number or opens the row's url. SMS and invitations pick a number from
 * phoneRows_, directly or through an action sheet whose tag says which action to take. Removal and
 * presence notifications end in a reload or a pop of the screen.
 */
#include "screens/ss_person_view_controller.h"

#include <algorithm>
#include <cctype>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "addressbook/ab_contact.h"
#include "addressbook/search_text.h"
#include "chat/client/chtclt.h"
#include "core/log.h"
#include "foundation/extensions/string_additions.h"
#include "json/object_json_writing.h"
#include "screens/detail_urls.h"
#include "screens/invitation_texts.h"
#include "screens/screen_reply.h"
#include "screens/shell_services.h"
#include "screens/ss_edit_person_view_controller.h"
#include "screens/ss_person_address_table_view_cell.h"
#include "ui/addressbook/address_book_failure_alert.h"
#include "ui/addressbook/localized_label.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/services/link_opening.h"

namespace pv {

namespace {

// These two tags tell actionSheetClickedButtonAtIndex which action a number sheet is for. Their
// values differ from kSSPersonViewControllerDeleteActionSheetTag, so the delete sheet is never
// taken for one of them.
constexpr int kInviteSheetTag = 1;
constexpr int kSmsSheetTag = 2;

// Gives an empty string whenever the value under the key is not a string, so the callers can
// simply test for emptiness.
std::string dictText(const Dictionary& d, const char* key) {
    const Value& v = d.get(key);
    return v.isString() ? v.string() : std::string();
}

// Street, then the city on a new line, state and ZIP beside it, the country
// on a line of its own.
std::string composedAddress(const Dictionary& address) {
    // Worked example: "1 Main St", "Springfield", "IL", "62701", "USA" gives "1 Main
    // St\nSpringfield IL 62701\nUSA". Each separator is added only when text is already non-empty,
    // so an address with only a city has no leading newline.
    std::string text = dictText(address, kABPersonAddressStreetKey);
    const std::string city = dictText(address, kABPersonAddressCityKey);
    const std::string state = dictText(address, kABPersonAddressStateKey);
    const std::string zip = dictText(address, kABPersonAddressZIPKey);
    const std::string country = dictText(address, kABPersonAddressCountryKey);
    if (!city.empty()) {
        if (!text.empty()) text += "\n";
        text += city;
    }
    if (!state.empty()) {
        // With no city, the state starts a line of its own; for example, street "1 Main St" and
        // state "IL" give "1 Main St\nIL".
        if (!text.empty()) text += city.empty() ? "\n" : " ";
        text += state;
    }
    if (!zip.empty()) {
        // The ZIP joins the city or state line when either exists; otherwise it goes on a new line
        // under the street.
        if (!text.empty()) text += (!state.empty() || !city.empty()) ? " " : "\n";
        text += zip;
    }
    if (!country.empty()) {
        if (!text.empty()) text += "\n";
        text += country;
    }
    return text;
}

// Used only when an item has no string label. Any property other than phone, email or URL falls to
// the last label, including properties the switch does not list.
const char* defaultLabel(ABPropertyID property) {
    switch (property) {
        case kABPersonPhoneProperty: return "电话";
        case kABPersonEmailProperty: return "Email";
        case kABPersonURLProperty: return "主页";
        default: return "地址";
    }
}

// Joins the parts that are present and non-empty with single spaces, in prefix, first, middle,
// last, suffix order. For example, first "Ann" and last "Lee" give "Ann Lee". It is empty when
// every part is missing.
std::string personName(const ABContact& contact) {
    std::string name;
    for (const auto& part : {contact.prefix(), contact.firstname(), contact.middlename(), contact.lastname(),
                             contact.suffix()}) {
        if (!part || part->empty()) continue;
        if (!name.empty()) name += " ";
        name += *part;
    }
    return name;
}

}  // namespace

// Every public constructor ends here first. The header exists before viewDidLoad so that
// setDisplayedPerson can fill it; its height grows with the call lines.
SSPersonViewController::SSPersonViewController(const std::vector<std::string>& detailCallRecordList)
    : UITableViewController(UITableViewStyle::Grouped) {
    headerView_ = makeView<SSPersonHeaderView>(
        CGRect{0, 0, 320, SSPersonHeaderView::heightForCallRecordList(detailCallRecordList)});
    headerView_->setCallRecordList(detailCallRecordList);
}

// With a null person the buddy data is not stored either, and the screen shows only the header's
// call lines.
SSPersonViewController::SSPersonViewController(ABRecordRef person, std::vector<CommunityBuddy> communityBuddyData,
                                               std::vector<std::string> detailCallRecordList)
    : SSPersonViewController(detailCallRecordList) {
    if (!person) return;
    communityBuddyData_ = std::move(communityBuddyData);
    setDisplayedPerson(std::move(person));
}

// Passes a null book, so the handle comes from the person (see setDisplayedPerson) or is created
// later by addressBook().
SSPersonViewController::SSPersonViewController(ABRecordRef person, std::vector<CommunityBuddy> communityBuddyData)
    : SSPersonViewController(std::move(person), nullptr, std::move(communityBuddyData)) {}

// setAddressBook comes after setDisplayedPerson, so a book given here replaces the one taken from
// the person.
SSPersonViewController::SSPersonViewController(ABRecordRef person, ABAddressBookRef addressBook,
                                               std::vector<CommunityBuddy> communityBuddyData)
    : SSPersonViewController(std::vector<std::string>{}) {
    if (!person) return;
    communityBuddyData_ = std::move(communityBuddyData);
    setDisplayedPerson(std::move(person));
    if (addressBook) setAddressBook(std::move(addressBook));
}

// The sheet may outlive the screen; dropping its delegate keeps it from calling back into a
// destroyed object.
SSPersonViewController::~SSPersonViewController() {
    if (sheet_) sheet_->setDelegate(nullptr);
}

// Made lazily: first the displayed person's own book, then a freshly created one. If creation
// fails, null is returned and the next call tries again.
ABAddressBookRef SSPersonViewController::addressBook() {
    if (!addressBook_) {
        if (displayedPerson_) addressBook_ = displayedPerson_->addressBook();
        if (!addressBook_) addressBook_ = ABAddressBookCreate(nullptr);
    }
    return addressBook_;
}

void SSPersonViewController::setDisplayedPerson(ABRecordRef person) {
    if (!person) return;
    // The person's own book replaces the handle only when it has one; otherwise the earlier handle
    // stays.
    if (ABAddressBookRef book = person->addressBook()) addressBook_ = std::move(book);
    displayedPerson_ = std::move(person);
    buildRows();
}

// The fixed section order is: free-call section (never empty), then phone, email, URL and address
// sections (each only when it has values), then the note.
void SSPersonViewController::buildRows() {
    const auto contact = ABContact::contactWithRecord(displayedPerson_);
    const std::optional<Data> picture = ABPersonCopyImageData(displayedPerson_);
    // A null image is passed when the record has no picture data.
    headerView_->setImage(picture ? UIImage::imageWithData(*picture) : nullptr);
    headerView_->setPersonName(personName(*contact));
    headerView_->setOrganizationName(contact->organization().value_or(""));

    // Both lists are cleared so that a rebuild after an edit or reappearance does not duplicate
    // rows.
    rows_.clear();
    phoneRows_.clear();
    addFreeCallSection();
    for (ABPropertyID property :
         {kABPersonPhoneProperty, kABPersonEmailProperty, kABPersonURLProperty, kABPersonAddressProperty})
        addPropertySection(property);
    if (const auto note = contact->note(); note && !note->empty()) {
        rows_.beginSection();
        rows_.addRow(Dictionary{{"label", "备忘录"}, {"value", *note}, {"property", kABPersonNoteProperty}});
        rows_.endSection();
    }
    reload();
}

// Holds either one invitation row, when no buddy is known, or one row per buddy and no invitation.
// The line number goes into the row only when the buddy has one.
void SSPersonViewController::addFreeCallSection() {
    rows_.beginSection();
    if (communityBuddyData_.empty()) {
        rows_.addRow(Dictionary{
            {"label", "邀请开通"}, {"value", "邀请开通"}, {"url", "tel://"}, {"property", kSSPersonInvitationProperty}});
    }
    for (const CommunityBuddy& buddy : communityBuddyData_) {
        std::optional<Value> line;
        if (buddy.linenumber) line = Value(*buddy.linenumber);
        rows_.addRow(rowEntry({{"label", Value("Parlavox")},
                               {"value", Value(buddy.name.value_or(""))},
                               {"url", Value("tel://")},
                               {"linenumber", line},
                               {"isSupportPush", Value(buddy.isSupportPush != 0)},
                               {"kvId", Value(buddy.kvId)},
                               {"property", Value(kSSPersonFreeCallProperty)}}));
    }
    rows_.endSection();
}

void SSPersonViewController::addPropertySection(ABPropertyID property) {
    // A property with no values adds no section at all. The label is localised when the item has a
    // string label, and falls back to defaultLabel otherwise.
    const Array values = ABContact::contactWithRecord(displayedPerson_)->dictionaryArrayForProperty(property);
    if (values.empty()) return;
    rows_.beginSection();
    for (const Value& item : values) {
        const Value& raw = item["value"];
        const std::string label =
            item["label"].isString() ? ABAddressBookCopyLocalizedLabel(item["label"].string()) : defaultLabel(property);
        std::optional<Value> value, url;
        if (property == kABPersonAddressProperty) {
            // When the raw value is not a dictionary, its own text is used if it is a string, else
            // an empty string. The map url is built from that text either way.
            const std::string text = raw.isDictionary() ? composedAddress(raw.dictionary()) : dictText(item.dictionary(), "value");
            value = raw.isDictionary() ? Value(text) : raw;
            url = Value(mapSearchURL(text));
        } else if (raw.isString()) {
            value = raw;
            if (property == kABPersonPhoneProperty) {
                if (auto formed = formedURL(telURL(raw.string()))) url = Value(*formed);
            } else if (property == kABPersonEmailProperty) {
                if (auto formed = formedURL("mailto:" + raw.string())) url = Value(*formed);
            } else if (auto formed = formedURL(raw.string())) {
                url = Value(*formed);
            }
        }
        Dictionary entry = rowEntry({{"label", Value(label)}, {"value", value}, {"url", url}, {"property", Value(property)}});
        // The copy is made before the move, so phoneRows_[i] matches the i-th button of the sheet
        // built in chooseNumber.
        if (property == kABPersonPhoneProperty) phoneRows_.push_back(entry);
        rows_.addRow(std::move(entry));
    }
    rows_.endSection();
}

void SSPersonViewController::reload() {
    // Before the view loads there is no table to refresh; the rows are read when the table first
    // loads.
    if (isViewLoaded()) tableView()->reloadData();
}

std::string SSPersonViewController::formatLabel(const std::string& label) {
    std::string out = label;
    // For example, "_$!<Mobile>!$_" (14 characters) becomes substr(4, 6), "Mobile", and then
    // "mobile". Only the opening mark is checked; the last four characters are dropped as the
    // closing mark. At least 10 characters are required.
    if (out.size() >= 10 && out.rfind("_$!<", 0) == 0) out = out.substr(4, out.size() - 8);
    // A label equal to kABPersonPhoneIPhoneLabel keeps its case.
    if (out == kABPersonPhoneIPhoneLabel) return out;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// ---- the screen ----

void SSPersonViewController::viewDidLoad() {
    setTitle("简介");
    tableView()->setTableHeaderView(headerView_);
    // The footer takes the view's width and a fixed 74-point height. Its buttons call back into
    // this screen.
    footerView_ = makeView<SSPersonFooterView>(CGRect{0, 0, view()->bounds().size.width, 74});
    footerView_->sendSMSButton()->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { sendGSMSMS(); });
    footerView_->facetimeButton()->addTarget(UIControlEventTouchUpInside,
                                             [this](UIControl&, UIEvent*) { facetimePerson(); });
    tableView()->setTableFooterView(footerView_);
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Edit, [this](UIBarButtonItem&) { editPerson(); }));
    // Server reconnects and presence changes are routed to the two handlers below, which reload
    // the table.
    chatEvents_ = ChatEventObservers::observe(this, &SSPersonViewController::processEventServerConnect,
                                              &SSPersonViewController::processChtcltEventPresence);
}

void SSPersonViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // The person may have been edited or removed meanwhile: read it afresh
    // through a handle of the screen's own, which also saves the editor's changes.
    if (displayedPerson_) {
        // If a handle cannot be made or the record ID is no longer found, the previous person,
        // book and rows stay, and the table is still reloaded.
        if (ABAddressBookRef book = ABAddressBookCreate(nullptr)) {
            if (ABRecordRef person = ABAddressBookGetPersonWithRecordID(book, ABRecordGetRecordID(displayedPerson_))) {
                addressBook_ = std::move(book);
                setDisplayedPerson(std::move(person));
            }
        }
    }
    reload();
}

// Reports at least one section even before any person is set.
int SSPersonViewController::numberOfSectionsInTableView(UITableView&) { return std::max(1, rows_.numberOfSections()); }

int SSPersonViewController::numberOfRowsInSection(UITableView&, int section) { return rows_.rowsInSection(section); }

UITableViewCellPtr SSPersonViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const Dictionary* entry = rows_.entry(path);
    // A row missing from rows_ gets a fresh, empty value cell.
    if (!entry) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Value2, "valueCellIdentifier");
    const std::int64_t property = (*entry)["property"].toInt64();
    UITableViewCellPtr cell;
    // There are three reuse identifiers: address cells, which have their own height; invitation
    // cells, which carry a button; and plain value cells.
    if (entry->contains("property") && property == kABPersonAddressProperty) {
        cell = table.dequeueReusableCellWithIdentifier("addressValueCellIdentifier");
        if (!cell)
            cell = std::make_shared<SSPersonAddressTableViewCell>(UITableViewCellStyle::Value2, "addressValueCellIdentifier");
    } else if (property == kSSPersonInvitationProperty) {
        // A kind of its own: its button must not reach a value row by reuse.
        cell = table.dequeueReusableCellWithIdentifier("invitationCellIdentifier");
        if (cell) return cell;  // it has its button
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "invitationCellIdentifier");
    } else {
        cell = table.dequeueReusableCellWithIdentifier("valueCellIdentifier");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value2, "valueCellIdentifier");
        // These resets undo what a reused free-call row left behind: the green or gray accessory
        // and the blue label.
        cell->setAccessoryView(nullptr);
        cell->textLabel()->setTextColor(UIColor(0.318, 0.4, 0.569));
    }
    cell->textLabel()->setText(entryText(*entry, "label"));
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText(entryText(*entry, "value"));
    // By default a row is selectable only when its url can be opened; didSelectRowAtIndexPath
    // relies on this style.
    const bool opens = UIApplication::sharedApplication().canOpenURL(entryText(*entry, "url"));
    cell->setSelectionStyle(opens ? UITableViewCellSelectionStyle::Blue : UITableViewCellSelectionStyle::None);

    if (property == kSSPersonInvitationProperty) {
        cell->textLabel()->setText("");
        auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
        button->setFrame({10, 0, 300, 44});
        if (auto background = UIImage::imageNamed("startbtn.png"))
            button->setBackgroundImage(background->stretchableImageWithLeftCapWidth(8, 8), UIControlStateNormal);
        button->setTitle("邀请开通Parlavox", UIControlStateNormal);
        button->titleLabel().setFont(UIFont::boldSystemFontOfSize(20));
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { inviteRegister(); });
        cell->contentView().addSubview(button);
    } else if (property == kSSPersonFreeCallProperty || entry->contains("linenumber")) {
        cell->textLabel()->setTextColor(UIColor::blueColor());
        const bool online = friendOnlineMark(static_cast<int>((*entry)["kvId"].toInt64()),
                                             (*entry)["isSupportPush"].toInt64() != 0);
        cell->setAccessoryView(std::make_shared<UIImageView>(
            UIImage::imageNamed(online ? "free_call_green.png" : "free_call_gray.png")));
        cell->setSelectionStyle(online ? UITableViewCellSelectionStyle::Blue : UITableViewCellSelectionStyle::None);
    }
    return cell;
}

// Uses the same address test as cellForRowAtIndexPath, so address rows are sized from their text
// and the table width; every other row is 44 points.
std::optional<double> SSPersonViewController::heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const Dictionary* entry = rows_.entry(path);
    if (entry && entry->contains("property") && (*entry)["property"].toInt64() == kABPersonAddressProperty)
        return SSPersonAddressTableViewCell::heightForDetailText(entryText(*entry, "value"), table.bounds().size.width);
    return 44;
}

void SSPersonViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const UITableViewCellPtr cell = table.cellForRowAtIndexPath(path);
    const Dictionary* entry = rows_.entry(path);
    // The selection style set in cellForRowAtIndexPath acts as the gate: rows without an openable
    // url, and offline friends, do nothing. A cell that is not on screen also ends here.
    if (!cell || !entry || cell->selectionStyle() == UITableViewCellSelectionStyle::None) return;
    // Rows with a line number dial it through the phone-call delegate, with the account metadata
    // of the address account. Other rows open their url.
    if (entry->contains("linenumber")) {
        if (PhoneCallDelegate* delegate = phoneCallDelegate())
            delegate->dialup(entryText(*entry, "linenumber"), true, ownAccountMeta(account::kAddrAccount));
        return;
    }
    openLinkOrTell(entryText(*entry, "url"));
}

// ---- SMS and invitations ----

void SSPersonViewController::sendGSMSMS() { chooseNumber("发送短信", kSmsSheetTag, &SSPersonViewController::sendSMS); }

void SSPersonViewController::inviteRegister() {
    chooseNumber("邀请开通KV-CALL", kInviteSheetTag, &SSPersonViewController::sendInviteRegisterSMS);
}

// No phone rows means nothing happens. One number goes straight to the action. With several
// numbers, a sheet lists "label value" for each, in phoneRows_ order, and the tag decides the
// action.
void SSPersonViewController::chooseNumber(const std::string& title, int tag,
                                          void (SSPersonViewController::*single)(const std::string&)) {
    if (phoneRows_.empty()) return;
    if (phoneRows_.size() == 1) {
        (this->*single)(entryText(phoneRows_.front(), "value"));
        return;
    }
    std::vector<std::string> buttons;
    for (const Dictionary& row : phoneRows_) buttons.push_back(entryText(row, "label") + " " + entryText(row, "value"));
    sheet_ = std::make_shared<UIActionSheet>(title, this, std::string("取消"), std::nullopt, buttons);
    sheet_->setTag(tag);
    sheet_->showInView(view().get());
}

void SSPersonViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) {
    // The delete sheet is acted on when it is dismissed, not here.
    if (sheet.tag() == kSSPersonViewControllerDeleteActionSheetTag) return;
    // Indices outside phoneRows_, such as buttons that are not numbers, are ignored.
    if (index < 0 || index >= static_cast<int>(phoneRows_.size())) return;
    const std::string number = entryText(phoneRows_[index], "value");
    if (sheet.tag() == kInviteSheetTag) sendInviteRegisterSMS(number);
    if (sheet.tag() == kSmsSheetTag) sendSMS(number);
}

void SSPersonViewController::actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, int index) {
    // The sheet is released only if it is still the current one; a newer sheet may already have
    // replaced it.
    if (&sheet == sheet_.get()) sheet_.reset();
    if (sheet.tag() != kSSPersonViewControllerDeleteActionSheetTag || index != sheet.destructiveButtonIndex()) return;
    // While an earlier removal is still waiting, a second confirmation is ignored.
    if (removal_ && removal_->isWaiting()) return;
    // The removal is made on a handle of its own: one the book does not take
    // goes with that handle, and no other change made on the screen's handle
    // (the contact's editor saves there) is dropped with it.
    Error error;
    const ABAddressBookRef book = ABAddressBookCreate(&error);
    // A failure to open the handle or to remove the record is reported at once, and the contact
    // stays.
    if (!book || !ABAddressBookRemoveRecord(book, displayedPerson_, &error)) {
        contactNotRemoved(error);
        return;
    }
    // The screen goes on while another program holds the book. An answer
    // that comes at once may take the screen away before the save is kept.
    const auto keep = weak_from_this().lock();
    // removal_ holds the pending save so that isWaiting can be checked. On success the screen
    // pops; on failure the user is told.
    removal_ = ABPendingSave::start(book, [this](bool saved, const Error& failure) {
        if (!saved) {
            contactNotRemoved(failure);
            return;
        }
        if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
    });
}

// The contact stays, as the book has it; the user is told.
void SSPersonViewController::contactNotRemoved(const Error& failure) {
    log::error("contact not removed: " + failure.localizedDescription());
    // The alert is kept in a member while it is shown.
    removalFailure_ = ABShowContactNotDeleted(failure);
}

// A plain SMS has no body; the invitation variant pre-fills smsInvitationText.
void SSPersonViewController::sendSMS(const std::string& number) { presentComposer(number, std::nullopt); }

void SSPersonViewController::sendInviteRegisterSMS(const std::string& number) {
    presentComposer(number, smsInvitationText());
}

void SSPersonViewController::presentComposer(const std::string& number, const std::optional<std::string>& body) {
    // On a device that cannot send texts, nothing happens and no message is shown.
    if (!MFMessageComposeViewController::canSendText()) return;
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setRecipients({number});
    if (body) composer->setBody(*body);
    composer->setMessageComposeDelegate(this);
    presentModalViewController(composer, true);
}

void SSPersonViewController::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& composer,
                                                                             MessageComposeResult result) {
    // Only a sent message is reported. The single-element array holds one dictionary with type
    // "addr" and the hashed recipients. Nothing is sent when there are no recipients or when the
    // JSON cannot be written.
    if (result == MessageComposeResultSent) {
        // The server knows a number by the hash of its normalised form.
        Array hashes;
        for (const std::string& recipient : composer.recipients())
            hashes.push_back(md5HexDigestBase64(normalizedPhoneNumber(recipient)));
        if (!hashes.empty()) {
            const Value list = Array{Value(Dictionary{{"weibo_type", "addr"}, {"weibo_uids", std::move(hashes)}})};
            if (auto json = JSONRepresentation(list)) batchSendInvitation(*json);
        }
    } else if (result == MessageComposeResultCancelled) {
        log::info("Cancelled");
    }
    // The composer is dismissed whatever the result.
    dismissModalViewControllerAnimated(true);
}

void SSPersonViewController::batchSendInvitation(const std::string& json) {
    // A blank payload is not sent.
    if (isEmptyOrWhitespace(json) || trimWhitespaceAndNewlines(json).empty()) return;
    auto self = std::static_pointer_cast<SSPersonViewController>(shared_from_this());
    // The reply reaches batchSendInvitationDidReceive, and a shared pointer to this screen is
    // handed to the request with it.
    screenRequest(account::kAddrAccount, self, &SSPersonViewController::batchSendInvitationDidReceive)
        ->batchSendInvitation(json);
}

void SSPersonViewController::batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj) {
    // Errors and non-string replies are only logged; nothing on the screen changes.
    if (request.hasError()) {
        logReplyError("batchSendInvitationDidReceive", "errorMessage", request);
        return;
    }
    if (!obj.isString()) logReplyFormatError("batchSendInvitationDidReceive", Value(""));
}

// ---- editing and removal ----

void SSPersonViewController::editPerson() {
    // The editor works on this screen's book handle, which addressBook() creates if needed. When
    // the editor closes, viewWillAppear rereads the person.
    auto editor = std::make_shared<SSEditPersonViewController>();
    editor->setDisplayedPerson(displayedPerson_);
    editor->setAddressBook(addressBook());
    presentModalViewController(std::make_shared<UINavigationController>(editor), false);
}

void SSPersonViewController::deletePerson() {
    // The choice is handled in actionSheetDidDismissWithButtonIndex, which removes the contact
    // only for the destructive button.
    sheet_ = std::make_shared<UIActionSheet>("", this, std::string("Cancel"), std::string("Delete Contact"));
    sheet_->setTag(kSSPersonViewControllerDeleteActionSheetTag);
    sheet_->showInView(view().get());
}

// ---- presence ----

void SSPersonViewController::processEventServerConnect(const Notification&) {
    log::debug("processEventServerConnect :: PersonViewController reloadData");
    // A reconnect reloads the table so that the online icons are recomputed.
    reload();
}

void SSPersonViewController::processChtcltEventPresence(const Notification& n) {
    const PresenceEvent presence = presenceEvent(n);
    // When push is switched off, the table is reloaded whatever the kvId.
    if (presence.pushSwitchedOff) {
        reload();
        return;
    }
    log::writef(log::Level::Debug, "PersonViewController Presence:::fromstr == %s, isOnline == %d, ",
                presence.fromStr.c_str(), presence.isOnline);
    // A presence for a kvId that belongs to none of the buddies leaves the table as it is.
    for (const CommunityBuddy& buddy : communityBuddyData_)
        if (buddy.kvId == presence.kvId) reload();
}

}  // namespace pv
