/*
 * Runs the buddies tab, which has two looks. Signed out, it shows welcome text and a sign-in
 * button; signed in, it shows a searchable buddy table with refresh and add buttons.
 * viewWillAppear picks the look from the OAuth engine and the stored community account, and
 * viewDidAppear loads buddies from the database, or binds the account first, and then starts a
 * download. buddyList_ holds only buddies with a kvId, sorted online first, and filteredArray_ is
 * rebuilt from it whenever the search table asks for its row count. Chat notifications refresh the
 * list or download it again, and the unbind notification resets it and tells the invite screen to
 * pop.
 */
#include "screens/buddy_list_view_controller.h"

#include <unicode/coll.h>

#include <algorithm>

#include "account/account_keys.h"
#include "chat/client/chtclt.h"
#include "core/log.h"
#include "foundation/extensions/notification_center_additions.h"
#include "foundation/extensions/string_additions.h"
#include "http_ui/image_view_web_cache.h"
#include "json/string_json_parsing.h"
#include "microblog/oauth_engine.h"
#include "microblog/status.h"
#include "microblog/weibo_client.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/buddy_invite_list_view_controller.h"
#include "screens/count_footer.h"
#include "screens/buddy_search.h"
#include "screens/shell_services.h"
#include "screens/sizable_image_cell2.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/views/image_view.h"
#include "ui/views/label.h"

namespace pv {

namespace {

constexpr const char* kTitle = "社区好友";
constexpr const char* kWelcome =
    "登录新浪微博，看看哪些微博好友也在用Parlavox，和他们免费通话；还可以邀请互粉好友一起来用。";

// Display names compare as the user's language orders them.
bool nameBefore(const std::string& a, const std::string& b) {
    // Built once, on first use. If ICU can't create the Chinese collator it stays null, and the
    // comparison falls back to byte order.
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("zh"), status));
        return U_FAILURE(status) ? nullptr : std::move(c);
    }();
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, status) == UCOL_LESS;
}

}  // namespace

// Online before offline, then by display name.
bool compareLineInfosUsingSelector(const CommunityBuddy& a, const CommunityBuddy& b) {
    // refreshBuddyTableView sets onlineStautsInt to 1 or 0, so larger-first puts online buddies on
    // top.
    if (a.onlineStautsInt != b.onlineStautsInt) return a.onlineStautsInt > b.onlineStautsInt;
    return nameBefore(a.showName(), b.showName());
}

BuddyListViewController::BuddyListViewController() : UIViewController("BuddyListViewController") {
    setTitle(kTitle);
    tabBarItem().image = UIImage::imageNamed("toolbar_fans.png");
}

BuddyListViewController::~BuddyListViewController() = default;

std::shared_ptr<BuddyListViewController> BuddyListViewController::self() {
    // The controller must be owned by a shared_ptr; shared_from_this throws otherwise.
    return std::static_pointer_cast<BuddyListViewController>(shared_from_this());
}

// Builds the views of both looks under one root, and showSignedOut and displayAuthorizedUI switch
// which of them are visible. The search bar sits in the table header.
void BuddyListViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 320, 367});
    root->setBackgroundColor(UIColor::whiteColor());
    buddyListTableView_ = std::make_shared<UITableView>(CGRect{0, 0, 320, 367}, UITableViewStyle::Plain);
    buddyListTableView_->setDataSource(this);
    buddyListTableView_->setDelegate(this);
    buddyListTableView_->setRowHeight(50);
    root->addSubview(buddyListTableView_);

    buddySearchBar_ = std::make_shared<UISearchBar>(CGRect{0, 0, 320, 44});
    buddySearchBar_->setPlaceholder("搜索");
    buddySearchBar_->setAutocorrectionType(UITextAutocorrectionType::No);
    buddySearchBar_->setAutocapitalizationType(UITextAutocapitalizationType::None);
    buddyListTableView_->setTableHeaderView(buddySearchBar_);

    welcomeLbl_ = std::make_shared<UILabel>(CGRect{30, 60, 260, 120});
    welcomeLbl_->setText(kWelcome);
    welcomeLbl_->setFont(UIFont::systemFontOfSize(16));
    welcomeLbl_->setBackgroundColor(UIColor::clearColor());
    root->addSubview(welcomeLbl_);

    btnLoginBySina_ = UIButton::buttonWithType(UIButtonType::RoundedRect);
    btnLoginBySina_->setFrame({60, 200, 200, 44});
    btnLoginBySina_->setTitle("用新浪微博帐号登录", UIControlStateNormal);
    btnLoginBySina_->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { loginBySina(); });
    root->addSubview(btnLoginBySina_);
    setView(root);
}

void BuddyListViewController::viewDidLoad() {
    // The results table shares this controller as data source and delegate, and isSearchTable
    // tells the two tables apart.
    searchDC_ = std::make_unique<UISearchDisplayController>(buddySearchBar_, this);
    searchDC_->setSearchResultsDataSource(this);
    searchDC_->setSearchResultsDelegate(this);
    // Connect, presence and message events are observed for as long as chatEvents_ lives.
    chatEvents_ = ChatEventObservers::observe(this, &BuddyListViewController::processEventServerConnect,
                                              &BuddyListViewController::processChtcltEventPresence,
                                              &BuddyListViewController::processChtcltEventMessage);
    unbound_ = NotificationCenter::defaultCenter().addObserver(
        PN_UNBOUND_BUDDY_LIST_REFRESH, nullptr, [this](const Notification& n) { processEventUnboundBuddyListRefresh(n); });
    welcomeLbl_->setNumberOfLines(0);
    welcomeLbl_->setLineBreakMode(UILineBreakMode::WordWrap);
}

// ---- the three states ----

void BuddyListViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    AppShell* shell = appShell();
    // The engine is fetched again on each appearance, so a sign-in finished in the meantime is
    // picked up.
    engine_ = shell ? shell->initOAuthEngine() : nullptr;
    if (engine_ && engine_->isAuthorized()) {
        const auto account = UserDefaults::standard().stringForKey(account::kCommunityAccount);
        // When the user is authorized but no account is stored, the current look stays.
        // viewDidAppear then binds, and the bind reply switches to the signed-in look.
        if (account && !isEmptyOrWhitespace(*account)) displayAuthorizedUI();
        return;
    }
    showSignedOut();
}

void BuddyListViewController::showSignedOut() {
    // Drops every in-memory buddy and candidate before the signed-out look is shown.
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
    buddyList_.clear();
    localAttachedBuddyDic_.clear();
    allBuddyPresenceListenerDic_.clear();
    // Touching view() makes sure loadView has run before the subviews are used.
    view();
    buddyListTableView_->setHidden(true);
    buddySearchBar_->setHidden(true);
    welcomeLbl_->setHidden(false);
    btnLoginBySina_->setHidden(false);
    navigationItem().setLeftBarButtonItem(nullptr);
    navigationItem().setRightBarButtonItem(nullptr);
    navigationItem().setTitleView(nullptr);
    setTitle(kTitle);
    view()->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("buddy_list_login_bg.png")));
}

void BuddyListViewController::displayAuthorizedUI() {
    // Loads the view first, for the same reason as showSignedOut.
    view();
    buddyListTableView_->setHidden(false);
    buddySearchBar_->setHidden(false);
    welcomeLbl_->setHidden(true);
    btnLoginBySina_->setHidden(true);
    view()->setBackgroundColor(UIColor::whiteColor());
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Refresh, [this](UIBarButtonItem&) { syncBuddy(); }));
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add, [this](UIBarButtonItem&) { inviteBuddy(); }));
}

void BuddyListViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (!engine_ || !engine_->isAuthorized()) return;
    const std::string account = UserDefaults::standard().stringForKey(account::kCommunityAccount).value_or("");
    // With an empty list, a stored account means a database load and no account means binding
    // first. The profile is fetched only while none is stored.
    if (buddyList_.empty()) {
        if (!account.empty())
            queryWeiboBuddyListLocal();
        else
            boundParlavox();
        if (UserDefaults::standard().objectForKey(account::kCommunityAccountInfo).isNull()) getSinaWeiboUser();
    }
    // Each appearance with an account starts a download.
    if (!account.empty()) {
        log::info("Sina微博互粉好友 load...");
        getParlavoxFriends("");
    }
}

// ---- signing in ----

void BuddyListViewController::loginBySina() {
    if (!engine_) return;
    // Any earlier session is signed out before the credentials screen is shown.
    engine_->signOut();
    if (auto controller = OAuthController::controllerToEnterCredentialsWithEngine(engine_, this))
        presentModalViewController(controller, false);
}

void BuddyListViewController::OAuthControllerAuthenticatedWithUsername(OAuthController&,
                                                                       const std::optional<std::string>& username) {
    log::writef(log::Level::Info, "Authenicated for %s", username.value_or("(null)").c_str());
    // The access token itself stays out of the log.
    OAuthEngine::setCurrentOAuthEngine(engine_);
}

void BuddyListViewController::OAuthControllerFailed(OAuthController&) { log::info("Authentication Failed!"); }

void BuddyListViewController::OAuthControllerCanceled(OAuthController&) { log::info("Authentication Canceled."); }

// ---- the list ----

bool BuddyListViewController::isSearchTable(const UITableView& table) const {
    return searchDC_ && &table == searchDC_->searchResultsTableView().get();
}

int BuddyListViewController::numberOfRowsInSection(UITableView& table, int) {
    // For the search table the results are recomputed here from the bar's text.
    // cellForRowAtIndexPath, didSelectRowAtIndexPath and dialup then read filteredArray_ as it was
    // at the last count.
    if (!isSearchTable(table)) return static_cast<int>(buddyList_.size());
    const std::string text = buddySearchBar_->text();
    const BuddySearch search(text);
    if (!search.split().empty()) log::writef(log::Level::Info, "pyWithSeparator %s", search.split().c_str());
    filteredArray_.clear();
    for (const CommunityBuddy& buddy : buddyList_)
        if (search.matches(buddy)) filteredArray_.push_back(buddy);
    return static_cast<int>(filteredArray_.size());
}

UITableViewCellPtr BuddyListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const bool search = isSearchTable(table);
    const auto& source = search ? filteredArray_ : buddyList_;
    auto cell = std::dynamic_pointer_cast<SizableImageCell2>(table.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) cell = std::make_shared<SizableImageCell2>("Cell");
    if (path.row() < 0 || path.row() >= static_cast<int>(source.size())) return cell;
    const CommunityBuddy& buddy = source[static_cast<std::size_t>(path.row())];
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // The placeholder is set before the load, so a reused cell does not keep the previous avatar.
    cell->imageView()->setImage(UIImage::imageNamed("head_male.gif"));
    if (auto url = Url::parse(buddy.profileImageUrl.value_or("")))
        setImageWithURL(*cell->imageView(), *url, UIImage::imageNamed("default_avatar.png"));
    cell->textLabel()->setText(buddy.showName());
    cell->textLabel()->setFont(UIFont::systemFontOfSize(16));

    // Only a buddy with a kvId and a non-blank line number gets a dial button; any other buddy
    // gets no accessory.
    const bool callable = buddy.kvId != 0 && buddy.linenumber && !isEmptyOrWhitespace(*buddy.linenumber);
    if (!callable) {
        cell->setAccessoryView(nullptr);
        return cell;
    }
    // Offline buddies get the disabled image and a button with no target.
    const bool online = friendOnlineMark(buddy.kvId, buddy.isSupportPush != 0);
    auto button = std::make_shared<UICallButtonExtend>();
    const UIImagePtr image = UIImage::imageNamed(online ? "dial_normal.png" : "dial_disable.png");
    button->setImage(image, UIControlStateNormal);
    button->setFrame({0, 0, image ? image->size().width : 44, image ? image->size().height : 44});
    // Section -1 marks a row from the search table, so dialup reads filteredArray_ for it.
    button->setIndexPath(NSIndexPath::indexPathForRow(path.row(), search ? -1 : path.section()));
    button->setAccessibilityLabel("呼叫 " + buddy.showName());
    if (online) {
        UICallButtonExtend* raw = button.get();
        button->addTarget(UIControlEventTouchUpInside, [this, raw](UIControl&, UIEvent*) { dialup(*raw); });
    } else {
        button->setEnabled(false);
    }
    cell->setAccessoryView(button);
    return cell;
}

void BuddyListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const auto& source = isSearchTable(table) ? filteredArray_ : buddyList_;
    if (path.row() < 0 || path.row() >= static_cast<int>(source.size())) return;
    const CommunityBuddy& buddy = source[static_cast<std::size_t>(path.row())];
    // A buddy without stored details opens nothing.
    if (!buddy.buddyInfo) return;
    const auto json = JSONValue(*buddy.buddyInfo);
    if (!json || !json->isDictionary()) {
        log::writef(log::Level::Warning, "buddy %s has no readable details", buddy.wUid.value_or("").c_str());
        return;
    }
    WBFriend wbFriend = WBFriend::friendWithJsonDictionary(json->dictionary());
    // The store's kvId, line number and push flag take the place of whatever the details JSON
    // holds.
    wbFriend.kvId = buddy.kvId;
    wbFriend.lineNumber = buddy.linenumber ? Value(*buddy.linenumber) : Value();
    wbFriend.isSupportPush = buddy.isSupportPush != 0;
    auto detail = std::make_shared<BuddyDetailViewController>(std::move(wbFriend));
    detail->setIsEditing(true);
    detail->setIsAllowMakeCall(true);
    detail->setBuddyDelegate(this);
    if (UINavigationController* nav = navigationController()) nav->pushViewController(detail, true);
}

void BuddyListViewController::dialup(UICallButtonExtend& button) {
    const auto& path = button.indexPath();
    if (!path) return;
    const auto& source = path->section() == -1 ? filteredArray_ : buddyList_;
    if (path->row() < 0 || path->row() >= static_cast<int>(source.size())) return;
    const CommunityBuddy& buddy = source[static_cast<std::size_t>(path->row())];
    // Dials the stored line number; an absent number is passed as empty text.
    if (PhoneCallDelegate* delegate = phoneCallDelegate())
        delegate->dialup(buddy.linenumber.value_or(""), true, ownAccountMeta(account::kCommunityAccount));
}

void BuddyListViewController::inviteBuddy() {
    auto invite = std::make_shared<BuddyInviteListViewController>();
    // The invite screen gets this controller as its buddy delegate. It is held weakly in
    // buddyInviteDelegate_, so reports stop once it is gone.
    invite->setBuddyDelegate(this);
    buddyInviteDelegate_ = invite;
    if (UINavigationController* nav = navigationController()) nav->pushViewController(invite, true);
}

void BuddyListViewController::syncBuddy() {
    // Refresh runs both a download and a forced mutual-follower pass.
    getParlavoxFriends("");
    getRemoteAttachedBuddyList(true);
}

void BuddyListViewController::refreshBuddyTableView() {
    // Each buddy's online mark is recomputed before sorting, and stable_sort keeps the current
    // order among equal keys.
    for (CommunityBuddy& buddy : buddyList_)
        buddy.onlineStautsInt = friendOnlineMark(buddy.kvId, buddy.isSupportPush != 0) ? 1 : 0;
    std::stable_sort(buddyList_.begin(), buddyList_.end(), compareLineInfosUsingSelector);
    showTableFooterView(static_cast<int>(buddyList_.size()));
    if (isViewLoaded()) buddyListTableView_->reloadData();
    if (searchDC_ && searchDC_->isActive()) searchDC_->searchResultsTableView()->reloadData();
}

void BuddyListViewController::showTableFooterView(int count) {
    // An empty list keeps the footer it had.
    if (count <= 0 || !isViewLoaded()) return;
    buddyListTableView_->setTableFooterView(countFooterLabel(count));
}

// ---- posting ----

void BuddyListViewController::sendWeiboMessage(const std::string& message) {
    if (!engine_) return;
    // Each call posts one status, and the reply is only logged.
    microblogRequest(&BuddyListViewController::sendWeiboMessageDidReceive)->post(message);
}

void BuddyListViewController::sendWeiboMessageDidReceive(WeiboClient& client, const Value& obj) {
    if (client.hasError()) {
        log::writef(log::Level::Error, "sendWeiboMessageDidReceive error!!!, errorMessage:%s, errordetail:%s",
                    client.errorMessage().value_or("").c_str(), client.errorDetail().value_or("").c_str());
        return;
    }
    if (!obj.isDictionary()) {
        log::writef(log::Level::Error, "sendWeiboMessageDidReceive data format error.%s", obj.debugDescription().c_str());
        return;
    }
    const Status status(obj.dictionary());
    log::writef(log::Level::Info, "成功发送@邀请:::%s", status.text.c_str());
}

// ---- notifications ----

void BuddyListViewController::processEventServerConnect(const Notification&) { refreshBuddyTableView(); }

void BuddyListViewController::processChtcltEventPresence(const Notification& n) {
    const PresenceEvent presence = presenceEvent(n);
    // When push is switched off everything is refreshed, since every online mark may change.
    if (presence.pushSwitchedOff) {
        refreshBuddyTableView();
        return;
    }
    // Compared by integer value: "007" is buddy 7.
    if (!presence.kvId) return;
    const std::string key = std::to_string(*presence.kvId);
    // Only presence from a buddy in the listener map causes a refresh.
    if (!allBuddyPresenceListenerDic_.count(key)) return;
    log::writef(log::Level::Info, "社区好友状态变化 %s", key.c_str());
    refreshBuddyTableView();
}

void BuddyListViewController::processChtcltEventMessage(const Notification& n) {
    // Only messages that carry friends_update_community start a download.
    if (n.userInfo["friends_update_community"].isNull()) return;
    log::info("刷新社区列表 BuddyListViewController");
    getParlavoxFriends("");
}

void BuddyListViewController::processEventUnboundBuddyListRefresh(const Notification&) {
    log::info("BuddyListViewController processEventUnbound.");
    // Clears the buddies and reruns the appearance steps, which pick the look and reload. It then
    // posts the pop-to-root notification that the invite screen observes.
    buddyList_.clear();
    localAttachedBuddyDic_.clear();
    allBuddyPresenceListenerDic_.clear();
    if (isViewLoaded()) buddyListTableView_->reloadData();
    viewWillAppear(true);
    viewDidAppear(true);
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_UNBOUND_BUDDY_LIST_POPTOROOT, nullptr,
                                         Value(Dictionary{{PN_EVENT_TYPE, PN_UNBOUND_BUDDY_LIST_POPTOROOT}}));
}

}  // namespace pv
