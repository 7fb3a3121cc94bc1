/*
 * Talks to the account server about the user's bound microblog account. Each request is made with
 * ParlavoxApi under a lifeGuard_ watch and sends its reply to a matching DidReceive method. That
 * method logs errors and malformed replies and passes good ones to ParlavoxApi's parsers. Removing
 * local data deletes the microblog rows and keys from the database, then posts two refresh
 * notifications for the screens.
 */
#include "app/community_account.h"

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "core/log.h"
#include "db/account_data.h"
#include "foundation/extensions/notification_center_additions.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"

namespace pv {

namespace {

// Posts on the main thread, with the notification's name also placed under PN_EVENT_TYPE in its
// payload.
void postRefresh(const char* name) {
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), name, nullptr,
                                         Value(Dictionary{{PN_EVENT_TYPE, name}}));
}

}  // namespace

void CommunityAccount::checkBoundAccountsChange() {
    ParlavoxApi::create(account::kAddrAccount, lifeGuard_.watch(),
                        [this](ParlavoxApi& r, const Value& obj) { checkBoundAccountsChangeDidReceive(r, obj); })
        ->getBoundAccounts();
}

void CommunityAccount::checkBoundAccountsChangeDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logReplyError("checkBoundAccountsChangeDidReceive", "errorMessage", request);
        return;
    }
    if (!obj.isDictionary()) {
        logReplyFormatError("checkBoundAccountsChangeDidReceive", obj);
        return;
    }
    const ParlavoxUserInfo info = ParlavoxUserInfo::userInfoWithJsonDictionary(obj.dictionary());
    // The binding is kept only if the reply has a kv id and a bound-account list, and its first
    // "sina" account equals the kept value; e.g. kept "sina:42" matches type "sina" with uid "42".
    // With no "sina" account, valid stays false and the local data is removed.
    bool valid = false;
    if (info.kvId != 0 && info.boundAccounts) {
        for (const auto& account : *info.boundAccounts) {
            if (replyValueText(account.wType) != "sina") continue;
            const auto kept = UserDefaults::standard().stringForKey(account::kCommunityAccount);
            valid = kept && *kept == replyValueText(account.wType) + ":" + replyValueText(account.wUId);
            break;  // later "sina" accounts are not compared
        }
    }
    if (!valid) removeLocalData();
    // Runs whether or not the local data was just removed, so the server's accounts are kept
    // either way.
    ParlavoxApi::parseBindAccountDidReceive(obj);
}

void CommunityAccount::getBoundAccounts() {
    ParlavoxApi::create(account::kAddrAccount, lifeGuard_.watch(),
                        [this](ParlavoxApi& r, const Value& obj) { getBoundAccountsDidReceive(r, obj); })
        ->getBoundAccounts();
}

void CommunityAccount::getBoundAccountsDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError())
        logReplyError("getBoundAccountsDidReceive", "errorCode", request);
    else if (obj.isDictionary())
        ParlavoxApi::parseBindAccountDidReceive(obj);
    else
        logReplyFormatError("getBoundAccountsDidReceive", obj);
}

void CommunityAccount::unbound() {
    progressHUD_.show(window_.get(), "处理中，请稍候...", true);
    ParlavoxApi::create(account::kCommunityAccount, lifeGuard_.watch(),
                        [this](ParlavoxApi& r, const Value& obj) { accountUnbindDidReceive(r, obj); })
        ->accountUnbind(true);
}

void CommunityAccount::accountUnbindDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logReplyError("accountUnbindDidReceive", "errorCode", request);
        const int code = request.errorCode();
        if (code == 40021 || code == 40022 || code == 40102) {
            // The server holds no binding: what is kept here goes too.
            removeLocalData();
            // Then asks again for the server's bound accounts, so what is kept here matches the
            // server.
            getBoundAccounts();
        }
    } else if (obj.isDictionary()) {
        ParlavoxApi::parseAccountUnbindDidReceive(obj);
        removeLocalData();
    } else {
        logReplyFormatError("accountUnbindDidReceive", obj);
    }
    // Reached on every branch, so the overlay shown by unbound() is hidden once any reply arrives.
    progressHUD_.hide(true);
}

void CommunityAccount::removeLocalData() {
    // Rows that do not go keep the binding's keys with them: the next check
    // that finds no binding at the server, or the user's next unbinding,
    // tries again.
    removeAccountData(db_, AccountKind::Microblog);
    postRefresh(PN_UNBOUND_BUDDY_REFRESH_SETTING);
    postRefresh(PN_UNBOUND_BUDDY_LIST_REFRESH);
}

}  // namespace pv
