/*
 * Builds sectioned detail rows from the friend's profile when the view first appears, then draws
 * each row by its "property" tag: a button cell for the invitation, a centred free-call row with
 * an online mark, a remark row with an edit mark, and plain label/value rows. A tap is acted on
 * only when the cell's selection style is not None. That style is set while drawing: blue when the
 * row's url can be opened or the remark is editable, and None on a free-call row while the friend
 * is offline. Chat connect and presence events reload the table, and the unbound notification pops
 * back to the navigation root.
 */
#include "screens/buddy_detail_view_controller.h"

#include "account/account_keys.h"
#include "screens/app_shell.h"
#include "screens/buddy_modify_remark_view_controller.h"
#include "screens/builtin_assistant.h"
#include "chat/client/chtclt.h"
#include "core/log.h"
#include "http_ui/image_view_web_cache.h"
#include "screens/detail_urls.h"
#include "screens/invitation_texts.h"
#include "screens/shell_services.h"
#include "screens/ss_person_address_table_view_cell.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/services/link_opening.h"

namespace pv {

namespace {

// A field that is missing or not text reads as empty, and empty fields get no row.
std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

// Only the codes "m" and "f" are known; any other non-empty code shows as unknown.
const char* genderText(const std::string& gender) {
    if (gender == "m") return "男";
    if (gender == "f") return "女";
    return "未知";
}

}  // namespace

// With no call log there are no call records, so the header gets the height for an empty list.
BuddyDetailViewController::BuddyDetailViewController(WBFriend wbFriend)
    : BuddyDetailViewController(std::move(wbFriend), {}) {}

BuddyDetailViewController::BuddyDetailViewController(WBFriend wbFriend,
                                                     const std::vector<std::string>& detailCallRecordList)
    : UITableViewController(UITableViewStyle::Grouped), wbFriend_(std::move(wbFriend)) {
    // The header is sized for the call records here, before the view loads, so the table header
    // has its final height once viewDidLoad installs it.
    headerView_ = makeView<SSPersonHeaderView>(
        CGRect{0, 0, 320, SSPersonHeaderView::heightForCallRecordList(detailCallRecordList)});
    headerView_->setCallRecordList(detailCallRecordList);
}

void BuddyDetailViewController::viewDidLoad() {
    setTitle("简介");
    tableView()->setTableHeaderView(headerView_);
    chatEvents_ = ChatEventObservers::observe(this, &BuddyDetailViewController::processEventServerConnect,
                                              &BuddyDetailViewController::processChtcltEventPresence);
    unbound_ = NotificationCenter::defaultCenter().addObserver(PN_UNBOUND_BUDDY_LIST_POPTOROOT, nullptr,
                                                               [this](const Notification& n) { processEventUnbound(n); });
}

void BuddyDetailViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // Rows are built only while the list is empty, normally on the first appearance. Without a
    // profile they stay empty, so building is tried again on each appearance. Every appearance
    // reloads the table, which refreshes the online mark.
    if (rows_.empty()) displayWBFriend();
    reload();
}

void BuddyDetailViewController::reload() {
    // Chat events can arrive before the view is loaded; the table reloads only once it exists.
    if (isViewLoaded()) tableView()->reloadData();
}

void BuddyDetailViewController::displayWBFriend() {
    if (!wbFriend_.personInfo) return;
    const WBPersonInfo& info = *wbFriend_.personInfo;
    headerView_->setPersonName(text(info.screenName));
    headerView_->setImage(nullptr);
    const std::string avatar = text(info.profileImageUrl);
    const auto url = avatar.empty() ? std::nullopt : Url::parse(avatar);
    // An empty or unparsable avatar URL passes an empty Url, with the default avatar as the
    // placeholder image.
    setImageWithURL(*headerView_->imageView(), url.value_or(Url()), UIImage::imageNamed("default_avatar.png"));

    rows_.clear();
    rows_.beginSection();
    // This flag picks between the free-call row and the invitation button; the first section holds
    // exactly one of them.
    if (isAllowMakeCall_) {
        std::optional<Value> line;
        // The line number goes into the row only when it is text, otherwise the optional stays
        // empty.
        if (wbFriend_.lineNumber.isString()) line = wbFriend_.lineNumber;
        rows_.addRow(rowEntry({{"label", Value("Parlavox")},
                               {"value", Value("免费通话")},
                               {"linenumber", line},
                               {"url", Value("tel://")},
                               {"property", Value("linenumber")}}));
    } else {
        rows_.addRow(Dictionary{{"label", "发@微博邀请"}, {"value", "发@微博邀请"}, {"property", "button"}});
    }
    rows_.endSection();

    rows_.beginSection();
    // The remark row appears whenever the remark is text, even empty text, which shows as "-" so
    // that the row can still be tapped to edit it.
    if (info.remarkName.isString()) {
        const std::string remark = info.remarkName.string();
        rows_.addRow(Dictionary{{"label", "备注"}, {"value", remark.empty() ? "-" : remark}, {"property", "remark_name"}});
    }
    if (const std::string gender = text(info.gender); !gender.empty())
        rows_.addRow(Dictionary{{"label", "性别"}, {"value", genderText(gender)}});
    rows_.endSection();

    rows_.beginSection();
    if (const std::string location = text(info.location); !location.empty())
        rows_.addRow(Dictionary{{"label", "所在地"}, {"value", location}, {"url", mapSearchURL(location)}});
    rows_.endSection();

    rows_.beginSection();
    if (const std::string home = text(info.homePage); !home.empty()) {
        std::optional<Value> url;
        if (auto formed = formedURL(home)) url = Value(*formed);
        rows_.addRow(rowEntry({{"label", Value("主页")}, {"value", Value(home)}, {"url", url}}));
    }
    if (const std::string description = text(info.description); !description.empty())
        rows_.addRow(Dictionary{{"label", "简介"}, {"value", description}, {"property", "description"}});
    rows_.endSection();
}

UITableViewCellPtr BuddyDetailViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const Dictionary* entry = rows_.entry(path);
    const std::string property = entry ? entryText(*entry, "property") : std::string();
    // The button and the free-call rows have cells of their own kind, so
    // that neither the button nor the centred blue title reaches another row.
    const std::string identifier = property == "description" ? "addressValueCellIdentifier"
                                   : property == "button"    ? "buttonCellIdentifier"
                                   : property == "linenumber" ? "freeCallCellIdentifier"
                                                              : "Cell";
    // A reused cell comes from the pool for its identifier; only a new cell is built here, and
    // only the description row gets the address cell, which can be taller.
    UITableViewCellPtr cell = table.dequeueReusableCellWithIdentifier(identifier);
    const bool made = !cell;
    if (made && property == "description")
        cell = std::make_shared<SSPersonAddressTableViewCell>(UITableViewCellStyle::Value2, identifier);
    else if (made)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value2, identifier);
    // Reused cells may carry the previous row's edit or online mark, so the accessory is cleared
    // before each row is drawn.
    cell->setAccessoryView(nullptr);
    if (!entry) return cell;
    // Selectability follows whether the url opens; didSelectRowAtIndexPath ignores cells whose
    // style is None.
    const bool opens = UIApplication::sharedApplication().canOpenURL(entryText(*entry, "url"));
    const bool editableRemark = property == "remark_name" && isEditing_;
    cell->setSelectionStyle(opens || editableRemark ? UITableViewCellSelectionStyle::Blue
                                                    : UITableViewCellSelectionStyle::None);
    cell->textLabel()->setText(entryText(*entry, "label"));
    // A cell may have no detail label, so it is checked before use.
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText(entryText(*entry, "value"));

    if (property == "button") {
        cell->textLabel()->setText("");
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText("");
        // A reused button cell already holds its button from when it was made, so only the labels
        // are cleared.
        if (!made) return cell;  // it has its button
        auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
        button->setFrame({10, 0, 300, 44});
        if (auto background = UIImage::imageNamed("startbtn.png"))
            button->setBackgroundImage(background->stretchableImageWithLeftCapWidth(8, 8), UIControlStateNormal);
        button->setTitle(entryText(*entry, "value"), UIControlStateNormal);
        button->titleLabel().setFont(UIFont::boldSystemFontOfSize(20));
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { inviteRegister(); });
        cell->contentView().addSubview(button);
    } else if (editableRemark) {
        cell->setAccessoryView(std::make_shared<UIImageView>(UIImage::imageNamed("buddy_remark_edit.png")));
    } else if (property == "linenumber") {
        cell->textLabel()->setTextColor(UIColor::blueColor());
        cell->textLabel()->setTextAlignment(UITextAlignment::Center);
        // The green or gray mark follows the friend's online state. An offline free-call row also
        // loses its selection style, so a tap on it is ignored.
        const bool online = friendOnlineMark(wbFriend_.kvId, wbFriend_.isSupportPush);
        cell->setAccessoryView(std::make_shared<UIImageView>(
            UIImage::imageNamed(online ? "free_call_green.png" : "free_call_gray.png")));
        if (!online) cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    return cell;
}

// Description rows take the height their text needs at the table's width; every other row is 44
// points.
std::optional<double> BuddyDetailViewController::heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const Dictionary* entry = rows_.entry(path);
    if (entry && entryText(*entry, "property") == "description")
        return SSPersonAddressTableViewCell::heightForDetailText(entryText(*entry, "value"), table.bounds().size.width);
    return 44;
}

void BuddyDetailViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const UITableViewCellPtr cell = table.cellForRowAtIndexPath(path);
    const Dictionary* entry = rows_.entry(path);
    // The cell is null when the row is off screen; unselectable rows end the tap here.
    if (!cell || !entry || cell->selectionStyle() == UITableViewCellSelectionStyle::None) return;
    if (entryText(*entry, "property") == "remark_name") {
        log::debug("--跳转至备注--");
        pushRemarkEditor();
        return;
    }
    // Only the free-call row has a "linenumber" key in its entry.
    if (entry->contains("linenumber")) {
        const std::string line = entryText(*entry, "linenumber");
        // The assistant's number is dialled with the address-book account's metadata; any other
        // line uses the community account.
        const char* key = line == kAssistantNumber ? account::kAddrAccount : account::kCommunityAccount;
        // The delegate is the shell unless another one was set; if neither exists, nothing is
        // dialled.
        if (PhoneCallDelegate* delegate = phoneCallDelegate()) delegate->dialup(line, true, ownAccountMeta(key));
        return;
    }
    // Location rows open their map search and home-page rows open the address built from the page.
    openLinkOrTell(entryText(*entry, "url"));
}

void BuddyDetailViewController::pushRemarkEditor() {
    auto editor = std::make_shared<BuddyModifyRemarkViewController>();
    // The editor gets its own copy of the friend, so edits there do not change this screen's copy.
    editor->setWbFriend(std::make_shared<WBFriend>(wbFriend_));
    if (UINavigationController* navigation = navigationController()) navigation->pushViewController(editor, true);
}

void BuddyDetailViewController::inviteRegister() {
    log::writef(log::Level::Debug, "inviteRegister :: weiboType = %s, weiboUid = %s", text(wbFriend_.weiboType).c_str(),
                text(wbFriend_.weiboUid).c_str());
    if (!wbFriend_.personInfo) return;
    const std::string screenName = text(wbFriend_.personInfo->screenName);
    // Without a profile, a screen name, or a delegate that can post, the invitation is silently
    // dropped.
    if (screenName.empty() || !buddyDelegate_ || !buddyDelegate_->respondsToSendWeiboMessage()) return;
    // For the screen name "Ann", the message is "//@Ann " followed by the invitation text.
    const std::string message = "//@" + screenName + " " + weiboInvitationText();
    log::debug("msg == " + message);
    buddyDelegate_->sendWeiboMessage(message);
}

void BuddyDetailViewController::processEventServerConnect(const Notification&) {
    log::debug("processEventServerConnect :: BuddyDetailViewController reloadData");
    reload();
}

void BuddyDetailViewController::processChtcltEventPresence(const Notification& n) {
    const PresenceEvent presence = presenceEvent(n);
    // A push-off event reloads the table for any friend; other presence events reload it only for
    // this friend's id.
    if (presence.pushSwitchedOff) {
        reload();
        return;
    }
    log::writef(log::Level::Debug, "BuddyDetailViewController Presence:::fromstr == %s, isOnline == %d, ",
                presence.fromStr.c_str(), presence.isOnline);
    if (presence.kvId != wbFriend_.kvId) return;
    log::debug("BuddyDetailViewController reloadData");
    reload();
}

void BuddyDetailViewController::processEventUnbound(const Notification&) {
    log::debug("BuddyDetailViewController processEventUnbound.");
    // Holding a shared reference keeps the controller alive while popping removes it from the
    // navigation stack.
    auto self = shared_from_this();
    if (UINavigationController* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

}  // namespace pv
