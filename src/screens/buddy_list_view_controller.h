// The buddies tab: the user's microblog friends who use the service. Signed
// out it offers the microblog sign-in; signed in and bound it lists the
// buddies, online ones first, searchable by name and pinyin, each callable
// with one tap; it opens a buddy's details, resynchronises, and opens the
// invitation of mutual followers. Keeping the buddies in step with the
// microblog and the account server (binding, download by version, the
// mutual-follower pass and its upload) is the screen's own work too
// (buddy_list_sync.cpp). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/notification_center.h"
#include "db/community_buddy.h"
#include "microblog/oauth_controller.h"
#include "screens/buddy_delegate.h"
#include "screens/app_shell.h"
#include "screens/buddy_invite_delegate.h"
#include "screens/chat_event_observers.h"
#include "screens/friend_download.h"
#include "screens/page_chain.h"
#include "ui/controllers/search_display_controller.h"
#include "ui/controllers/view_controller.h"
#include "ui/extensions/call_button_extend.h"
#include "ui/views/table_view.h"

namespace pv {

class OAuthEngine;
class ParlavoxApi;
class User;
class WeiboClient;
class UILabel;

class BuddyListViewController : public UIViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate,
                                public BuddyDelegate,
                                public OAuthControllerDelegate,
                                public PhoneCallDelegateHolder {
public:
    // Title "社区好友", tab image "toolbar_fans.png".
    BuddyListViewController();
    ~BuddyListViewController() override;
    std::string className() const override { return "BuddyListViewController"; }

    // ---- views ----
    UITableView* buddyListTableView() const { return buddyListTableView_.get(); }
    UISearchBar* buddySearchBar() const { return buddySearchBar_.get(); }
    UISearchDisplayController* searchDisplayController() const { return searchDC_.get(); }
    UIButton* btnLoginBySina() const { return btnLoginBySina_.get(); }
    UILabel* welcomeLbl() const { return welcomeLbl_.get(); }

    // ---- what it shows ----
    const std::vector<CommunityBuddy>& buddyList() const { return buddyList_; }
    const std::vector<CommunityBuddy>& filteredArray() const { return filteredArray_; }
    const std::map<std::string, CommunityBuddy>& localAttachedBuddyDic() const { return localAttachedBuddyDic_; }

    // The invitation screen opened last; not owned.
    void setBuddyInviteDelegate(std::weak_ptr<BuddyInviteDelegate> d) { buddyInviteDelegate_ = std::move(d); }
    const std::shared_ptr<OAuthEngine>& engine() const { return engine_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void displayAuthorizedUI();
    void loginBySina();
    void OAuthControllerAuthenticatedWithUsername(OAuthController&, const std::optional<std::string>& username) override;
    void OAuthControllerFailed(OAuthController& controller) override;
    void OAuthControllerCanceled(OAuthController& controller) override;

    // ---- the two tables ----
    int numberOfRowsInSection(UITableView& table, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 50; }
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

    void dialup(UICallButtonExtend& button);
    void inviteBuddy();
    void syncBuddy();
    void refreshBuddyTableView();
    void showTableFooterView(int count);

    // ---- BuddyDelegate ----
    bool respondsToSendWeiboMessage() const override { return true; }
    void sendWeiboMessage(const std::string& message) override;
    void getRemoteAttachedBuddyList(bool force) override;

    // ---- notifications ----
    void processEventServerConnect(const Notification& n);
    void processChtcltEventPresence(const Notification& n);
    void processChtcltEventMessage(const Notification& n);
    void processEventUnboundBuddyListRefresh(const Notification& n);

    // ---- keeping the buddies in step (buddy_list_sync.cpp) ----
    void getSinaWeiboUser();
    void boundParlavox();
    // The buddy download from the first page (position ""); it follows its
    // pages itself. While one runs, another follows it.
    void getParlavoxFriends(const std::string& position);
    void queryWeiboBuddyListLocal();
    void getFriends(long long cursor);
    void getFollowers(long long cursor);
    void getFollowersIds(long long cursor);
    void getFriendsIds(long long cursor);
    void saveAttachedBuddyData();
    void updateFriends(const Array& entries);
    bool isDownloading() const { return download_.isRunning(); }
    bool isFollowerPassRunning() const { return followerPass_; }

private:
    std::shared_ptr<BuddyListViewController> self();
    // Replies reach the handler only while the account is still signed in;
    // otherwise `dropped` ends the step they belong to.
    std::shared_ptr<ParlavoxApi> accountRequest(void (BuddyListViewController::*handler)(ParlavoxApi&, const Value&),
                                                void (BuddyListViewController::*dropped)() = nullptr);
    std::shared_ptr<WeiboClient> microblogRequest(void (BuddyListViewController::*handler)(WeiboClient&, const Value&),
                                                  void (BuddyListViewController::*dropped)() = nullptr);
    bool isSearchTable(const UITableView& table) const;
    void showSignedOut();
    void rememberBuddy(const CommunityBuddy& buddy);
    void forgetBuddy(const std::string& uid);
    FriendDownload makeFriendDownload();
    void downloadedBuddiesStored(const FriendChanges& changes);
    void reportStoredFriends();

    // Reply handlers.
    void getSinaWeiboUserDidReceive(WeiboClient& client, const Value& obj);
    void boundParlavoxDidReceive(ParlavoxApi& request, const Value& obj);
    void getRemoteAttachedBuddyListDidReceive(WeiboClient& client, const Value& obj);
    void friendsDidReceive(WeiboClient& client, const Value& obj);
    void followersDidReceive(WeiboClient& client, const Value& obj);
    void followersIdsDidReceive(WeiboClient& client, const Value& obj);
    void friendsIdsDidReceive(WeiboClient& client, const Value& obj);
    void updateFriendsDidReceive(ParlavoxApi& request, const Value& obj);
    void sendWeiboMessageDidReceive(WeiboClient& client, const Value& obj);
    // A profile page (followers or friends) and an id page; the flag names
    // which list was read as profiles.
    void profilesDidReceive(const char* selector, WeiboClient& client, const Value& obj, bool followers);
    void idsDidReceive(const char* selector, WeiboClient& client, const Value& obj, bool followers);
    // A reply of the mutual-follower pass that is an error or not a
    // dictionary is logged and ends the pass.
    bool passReplyUsable(const char* selector, const WeiboClient& client, const Value& obj);
    // Whether a page's next cursor is one the list has not been asked at
    // yet; a cursor asked for already is logged.
    bool nextCursorMovesOn(const char* selector, long long next);
    void endFollowerPass();

    std::shared_ptr<UITableView> buddyListTableView_;
    std::shared_ptr<UISearchBar> buddySearchBar_;
    std::unique_ptr<UISearchDisplayController> searchDC_;
    std::shared_ptr<UIButton> btnLoginBySina_;
    std::shared_ptr<UILabel> welcomeLbl_;

    std::map<std::string, std::shared_ptr<User>> reomteBasicBuddyDic_;
    std::map<std::string, std::shared_ptr<User>> reomteAttachedBuddyDic_;
    std::vector<CommunityBuddy> buddyList_;
    std::map<std::string, CommunityBuddy> localAttachedBuddyDic_;
    std::map<std::string, std::string> allBuddyPresenceListenerDic_;
    std::vector<CommunityBuddy> filteredArray_;
    std::weak_ptr<BuddyInviteDelegate> buddyInviteDelegate_;
    std::shared_ptr<OAuthEngine> engine_;

    // One mutual-follower pass at a time; the cursors its list of the
    // moment was asked at.
    bool followerPass_ = false;
    PageChain cursors_;

    ChatEventObservers chatEvents_;
    NotificationCenter::Token unbound_;
    // One download at a time: one asked for while one runs follows it.
    FriendDownload download_ = makeFriendDownload();
};

}  // namespace pv
