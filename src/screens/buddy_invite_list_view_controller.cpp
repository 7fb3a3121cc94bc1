/*
 * Shows the stored microblog friends who have no kvId yet as a table with a tick button on each
 * row, and sends invitations to the ones the user ticks. The buddy delegate fills the list:
 * viewDidAppear asks it for the attached buddy list, and its answer arrives in
 * notifyGetRemoteAttachedBuddyListDidReceive. Ticks are kept in selectedPeople_ by microblog uid,
 * and the cells, the header's select-all button and the Send button are all read from that set.
 * After the user confirms, the batch posts go out through the delegate and the batch uids go to
 * the account server in one request.
 */
#include "screens/buddy_invite_list_view_controller.h"

#include <set>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "core/log.h"
#include "foundation/extensions/string_additions.h"
#include "http_ui/image_view_web_cache.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "screens/app_shell.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/buddy_invite_item_table_cell.h"
#include "screens/invitation_batches.h"
#include "screens/invitation_texts.h"
#include "screens/screen_reply.h"
#include "ui/controllers/bar_items.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/views/image_view.h"

namespace pv {

namespace {

// Any value that is not a string reads as empty text, so a missing or numeric field gives "".
std::string textOf(const Value& v) { return v.isString() ? v.string() : std::string(); }

// A friend without person info has an empty screen name.
std::string screenNameOf(const WBFriend& f) { return f.personInfo ? textOf(f.personInfo->screenName) : std::string(); }

}  // namespace

BuddyInviteListViewController::BuddyInviteListViewController() : UITableViewController(UITableViewStyle::Plain) {
    setTitle("邀请Sina互粉好友");
}

// The alert was given this controller as its delegate, so the delegate is cleared here; otherwise
// a later dismissal would call into a destroyed object.
BuddyInviteListViewController::~BuddyInviteListViewController() {
    if (confirm_) confirm_->setDelegate(nullptr);
}

// Walks the rows in ascending order and keeps the ticked ones. With three rows where the first and
// third uids are ticked, the result is {0, 2}.
std::vector<int> BuddyInviteListViewController::selectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < static_cast<int>(inviteBuddyList_.size()); ++row)
        if (isChosen(row)) rows.push_back(row);
    return rows;
}

// Rows out of range are never chosen. Two rows that share a uid are ticked and unticked together,
// because the set holds each uid once.
bool BuddyInviteListViewController::isChosen(int row) const {
    return row >= 0 && row < static_cast<int>(inviteBuddyList_.size()) &&
           selectedPeople_.count(textOf(inviteBuddyList_[static_cast<std::size_t>(row)].weiboUid)) != 0;
}

// Send starts disabled and stays so until something is ticked. The header stays hidden until the
// first list arrives. The unbind observer pops the navigation stack to the root.
void BuddyInviteListViewController::viewDidLoad() {
    auto send = UIBarButtonItem::withTitle("发送", UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { sendInvite(); });
    send->setEnabled(false);
    navigationItem().setRightBarButtonItem(send);
    headView_ = std::make_shared<BuddyInviteListHeaderView>(CGRect{0, 0, 320, 44});
    headView_->setHidden(true);
    headView_->selectAllButton()->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { selectAllBuddy(); });
    unbound_ = NotificationCenter::defaultCenter().addObserver(
        PN_UNBOUND_BUDDY_LIST_POPTOROOT, nullptr, [this](const Notification& n) { processEventUnbound(n); });
}

// With true, the buddy list's getRemoteAttachedBuddyList runs its pass even when it already holds
// buddies, so the list is asked for again on each appearance.
void BuddyInviteListViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    if (buddyDelegate_) buddyDelegate_->getRemoteAttachedBuddyList(true);
}

// Rebuilds the list from scratch on each report. Rows follow the map's uid-key order.
void BuddyInviteListViewController::notifyGetRemoteAttachedBuddyListDidReceive(
    const std::map<std::string, CommunityBuddy>& buddies) {
    log::writef(log::Level::Info, "remoteAttachedBuddyDic count = %zu", buddies.size());
    inviteBuddyList_.clear();
    for (const auto& [uid, buddy] : buddies) {
        // Buddies with a kvId already have an account, and buddies without stored details can't be
        // shown, so both kinds are skipped.
        if (buddy.kvId != 0 || !buddy.buddyInfo) continue;
        const auto json = JSONValue(*buddy.buddyInfo);
        // Details that don't parse to a dictionary are dropped without a log.
        if (json && json->isDictionary()) inviteBuddyList_.push_back(WBFriend::friendWithJsonDictionary(json->dictionary()));
    }
    // The ticks stay with the people; one no longer listed loses it.
    std::set<std::string> listed;
    for (const WBFriend& f : inviteBuddyList_) listed.insert(textOf(f.weiboUid));
    std::erase_if(selectedPeople_, [&](const std::string& uid) { return !listed.count(uid); });
    // The model is updated even before the view loads. The table and header are touched only
    // afterwards, because headView_ is created in viewDidLoad.
    if (!isViewLoaded()) return;
    tableView()->reloadData();
    const std::size_t count = inviteBuddyList_.size();
    // With 5 entries the title shows the count 5. With none it shows the no-friends text, and the
    // next line hides select-all.
    headView_->titleLabel()->setText(count > 0 ? "选择互粉好友（" + std::to_string(count) + "）" : "无待邀请的互粉好友.");
    headView_->selectAllButton()->setHidden(count == 0);
    // Select-all appears ticked only when every row is ticked, for example 5 listed and 5 ticked.
    headView_->selectAllButton()->setSelected(count > 0 && selectedRows().size() == count);
    headView_->setHidden(false);
    tableView()->setTableHeaderView(headView_);
    showRightBarButtonItem();
}

UITableViewCellPtr BuddyInviteListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    auto cell = std::dynamic_pointer_cast<BuddyInviteItemTableCell>(table.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) {
        cell = std::make_shared<BuddyInviteItemTableCell>("Cell");
        // The avatar's frame, once per cell.
        auto frame = std::make_shared<UIImageView>(UIImage::imageNamed("user_pic_frame.png"));
        frame->setFrame({0, 0, 40, 40});
        frame->setContentMode(UIViewContentMode::ScaleAspectFit);
        cell->imageView()->addSubview(frame);
    }
    // A row out of range gets the bare cell with no content.
    if (path.row() < 0 || path.row() >= static_cast<int>(inviteBuddyList_.size())) return cell;
    const WBFriend& f = inviteBuddyList_[static_cast<std::size_t>(path.row())];
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->textLabel()->setText(screenNameOf(f));
    cell->detailTextLabel()->setText(f.personInfo ? textOf(f.personInfo->description) : std::string());
    const std::string avatar = f.personInfo ? textOf(f.personInfo->profileImageUrl) : std::string();
    // The default avatar is set first, so a reused cell does not keep the previous person's
    // picture while the URL loads.
    cell->imageView()->setImage(UIImage::imageNamed("default_avatar.png"));
    if (auto url = Url::parse(avatar)) setImageWithURL(*cell->imageView(), *url, UIImage::imageNamed("default_avatar.png"));

    // A new tick button is made on every call. Its tag carries the row, so selectBuddy can find
    // the friend, and its state is read from selectedPeople_.
    auto check = UIButton::buttonWithType(UIButtonType::Custom);
    check->setFrame({0, 0, 40, 40});
    check->setImage(UIImage::imageNamed("UnSelected.png"), UIControlStateNormal);
    check->setImage(UIImage::imageNamed("Selected.png"), UIControlStateSelected);
    check->setTag(path.row());
    check->setSelected(isChosen(path.row()));
    check->setAccessibilityLabel("选择 " + screenNameOf(f));
    // The target captures a raw pointer, so the button's own action holds no owning reference to
    // the button.
    UIButton* raw = check.get();
    check->addTarget(UIControlEventTouchUpInside, [this, raw](UIControl&, UIEvent*) { selectBuddy(*raw); });
    cell->setAccessoryView(check);
    return cell;
}

void BuddyInviteListViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& path) {
    if (path.row() < 0 || path.row() >= static_cast<int>(inviteBuddyList_.size())) return;
    // The detail screen gets the same buddy delegate as this list.
    auto detail = std::make_shared<BuddyDetailViewController>(inviteBuddyList_[static_cast<std::size_t>(path.row())]);
    detail->setBuddyDelegate(buddyDelegate_);
    if (UINavigationController* nav = navigationController()) nav->pushViewController(detail, true);
}

// Flips the button, then copies its new state into selectedPeople_ by uid.
void BuddyInviteListViewController::selectBuddy(UIButton& button) {
    const int row = button.tag();
    log::writef(log::Level::Info, "select row = %d", row);
    if (row < 0 || row >= static_cast<int>(inviteBuddyList_.size())) return;
    button.setSelected(!button.isSelected());
    const std::string uid = textOf(inviteBuddyList_[static_cast<std::size_t>(row)].weiboUid);
    if (button.isSelected())
        selectedPeople_.insert(uid);
    else
        selectedPeople_.erase(uid);
    // Select-all is ticked exactly when every row is ticked after this change.
    if (headView_) headView_->selectAllButton()->setSelected(selectedRows().size() == inviteBuddyList_.size());
    showRightBarButtonItem();
}

// Toggles between all and none based on the header button's current state. It then reloads, so
// every cell's tick button is rebuilt from selectedPeople_.
void BuddyInviteListViewController::selectAllBuddy() {
    UIButton* all = headView_ ? headView_->selectAllButton() : nullptr;
    if (!all) return;
    if (all->isSelected()) {
        selectedPeople_.clear();
    } else {
        for (const WBFriend& f : inviteBuddyList_) selectedPeople_.insert(textOf(f.weiboUid));
    }
    all->setSelected(!all->isSelected());
    tableView()->reloadData();
    showRightBarButtonItem();
}

// Send is enabled exactly when at least one uid is ticked.
void BuddyInviteListViewController::showRightBarButtonItem() {
    if (auto send = navigationItem().rightBarButtonItem()) send->setEnabled(!selectedPeople_.empty());
}

void BuddyInviteListViewController::sendInvite() {
    // A second tap replaces the alert. The earlier alert loses its delegate before it is released.
    if (confirm_) confirm_->setDelegate(nullptr);
    confirm_ = std::make_shared<UIAlertView>("是否确认发送开通邀请？", "", this, std::string("取消"),
                                             std::vector<std::string>{"确认"});
    confirm_->show();
}

void BuddyInviteListViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alert, int buttonIndex) {
    // Only the current alert counts. Index 0 is the cancel button and 1 is the confirm button.
    if (&alert != confirm_.get()) return;
    if (buttonIndex == 1) sendInviteMessage();
}

// Collects (uid, screen name) pairs in row order and splits them into posts and uids with
// invitationBatches. The HUD is hidden at the end of this call, before any reply arrives.
void BuddyInviteListViewController::sendInviteMessage() {
    showProgressHUDWithLabel("请稍后，正在处理中...", true);
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const int row : selectedRows()) {
        const WBFriend& f = inviteBuddyList_[static_cast<std::size_t>(row)];
        chosen.emplace_back(textOf(f.weiboUid), screenNameOf(f));
    }
    const InvitationBatches batches = invitationBatches(chosen, weiboInvitationText());
    // When the delegate is missing or doesn't post, no posts go out, but the server report below
    // is still sent.
    if (buddyDelegate_ && buddyDelegate_->respondsToSendWeiboMessage())
        for (const std::string& post : batches.posts) {
            log::writef(log::Level::Info, "msg == %s", post.c_str());
            buddyDelegate_->sendWeiboMessage(post);
        }
    if (!batches.uids.empty()) {
        Array uids;
        for (const std::string& uid : batches.uids) uids.push_back(uid);
        // The body is a JSON array holding one object with the microblog type and the uid array.
        batchSendInvitation(
            JSONRepresentation(Value(Array{Dictionary{{"weibo_type", "sina"}, {"weibo_uids", std::move(uids)}}})));
    }
    hiddenProgressHUD(true);
}

void BuddyInviteListViewController::batchSendInvitation(const std::optional<std::string>& friendsData) {
    // A missing or blank body sends nothing.
    if (!friendsData || isEmptyOrWhitespace(*friendsData)) return;
    // The reply handler is bound through shared_from_this, so this controller must be owned by a
    // shared_ptr when it sends.
    screenRequest(account::kCommunityAccount,
                  std::static_pointer_cast<BuddyInviteListViewController>(shared_from_this()),
                  &BuddyInviteListViewController::batchSendInvitationDidReceive)
        ->batchSendInvitation(*friendsData);
}

// Only logs. An error or a non-string reply is reported, and success changes nothing on screen.
void BuddyInviteListViewController::batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        log::writef(log::Level::Error, "batchSendInvitationDidReceive error!!!, errorMessage:%d, errorMessage:%s",
                    request.errorCode(), request.errorMessage().value_or("").c_str());
        return;
    }
    if (!obj.isString())
        log::writef(log::Level::Error, "batchSendInvitationDidReceive data format error.%s", obj.debugDescription().c_str());
}

void BuddyInviteListViewController::showProgressHUDWithLabel(const std::string& label, bool animated) {
    // Without an app shell the overlay is shown with no window.
    AppShell* shell = appShell();
    progressHUD_.show(shell ? shell->window() : nullptr, label, animated);
}

void BuddyInviteListViewController::hiddenProgressHUD(bool animated) { progressHUD_.hide(animated); }

// The buddy list posts this notification after the microblog binding is removed, and the invite
// screen leaves by popping to the root.
void BuddyInviteListViewController::processEventUnbound(const Notification&) {
    log::info("BuddyInviteListViewController processEventUnbound.");
    if (UINavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

}  // namespace pv
