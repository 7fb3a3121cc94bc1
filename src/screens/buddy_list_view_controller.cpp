#include "screens/buddy_list_view_controller.h"

#include "account/account_keys.h"
#include "chat/client/chtclt.h"
#include "db/weibo_buddy_mgr.h"
#include "microblog/oauth_engine.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"

namespace pv {

BuddyListViewController::BuddyListViewController() : RowListViewController(UITableViewStyle::Plain, "BuddyListViewController") {
    setTitle("社区好友");
    tabBarItem().image = UIImage::imageNamed("toolbar_fans.png");
    auto& center = NotificationCenter::defaultCenter();
    refresh_ = center.addObserver(PN_UNBOUND_BUDDY_LIST_REFRESH, nullptr,
                                  [this](const Notification&) { processEventUnboundBuddyListRefresh(); });
    const auto reload = [this](const Notification&) {
        if (isViewLoaded()) reloadBuddies();
    };
    presence_ = center.addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr, reload);
    serverConnect_ = center.addObserver(PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr, reload);
}

void BuddyListViewController::viewWillAppear(bool animated) {
    if (AppShell* shell = appShell()) shell->initOAuthEngine();
    reloadBuddies();
    RowListViewController::viewWillAppear(animated);
}

void BuddyListViewController::reloadBuddies() {
    AppShell* shell = appShell();
    if (!shell || !shell->oAuthEngine() || !shell->oAuthEngine()->isAuthorized()) {
        setSections({{std::nullopt, {{"未登录新浪微博", "", nullptr}}}});
        return;
    }
    ScreenSection friends;
    for (const CommunityBuddy& buddy : WeiboBuddyMgr(shell->appDb()).queryWeiboBuddyListByType(std::string("sina"))) {
        const std::string line = buddy.linenumber.value_or("");
        const bool online = shell->getOnlineStatus(buddy.kvId, buddy.isSupportPush != 0);
        std::function<void()> call;
        if (!line.empty())
            call = [this, line] {
                if (PhoneCallDelegate* calls = phoneCallDelegate())
                    calls->dialup(line, true, UserDefaults::standard().stringForKey(account::kCommunityAccount));
            };
        friends.rows.push_back({buddy.showName(), online ? "在线" : "离线", call});
    }
    setSections({friends});
}

void BuddyListViewController::processEventUnboundBuddyListRefresh() {
    setSections({});
    if (isViewLoaded()) tableView()->reloadData();
    NotificationCenter::defaultCenter().post(PN_UNBOUND_BUDDY_LIST_POPTOROOT);
}

}  // namespace pv
