/*
 * Runs a friend-list download page by page. start checks and resets the state, requestPage asks
 * the account server for one page, and pageDidReceive collects the page's changes. It then either
 * follows the next position or, on the last page, stores everything and keeps the page's version.
 * collect filters each friend into changes_, and store writes them through WeiboBuddyMgr. Every
 * path that stops a download passes through finish, and runQueued then starts a download asked for
 * while it ran.
 */
#include "screens/friend_download.h"

#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "core/log.h"
#include "db/weibo_buddy_mgr.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"
#include "screens/screen_reply.h"

namespace pv {

namespace {

// The number of friends asked for in each page request.
constexpr int kFriendPageSize = 200;

std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

}  // namespace

std::optional<std::int64_t> storedFriendVersion(const char* key) {
    const std::optional<std::string> stored = UserDefaults::standard().stringForKey(key);
    if (!stored) return std::nullopt;
    // For example, "42" gives 42, while "42x" or an empty text gives none and a warning.
    const auto version = decimalInteger(*stored);
    if (!version) log::writef(log::Level::Warning, "%s \"%s\" is no number; it is taken as none", key, stored->c_str());
    return version;
}

void FriendDownload::start(std::weak_ptr<const void> owner, const std::string& position) {
    // Only the first page starts a download; later pages come from requestPage.
    if (!position.empty()) {
        log::writef(log::Level::Error, "%s: a download starts from the first page, not from %s", config_.operation,
                    position.c_str());
        return;
    }
    if (running_) {
        // Several starts made while a download runs collapse into one queued start.
        queued_ = true;
        return;
    }
    if (!SignedInAccount::current(config_.accountKey).isSignedIn()) {
        log::writef(log::Level::Warning, "%s: no account is signed in; nothing is downloaded", config_.operation);
        return;
    }
    // The owner is kept so that runQueued restarts for the same screen.
    owner_ = std::move(owner);
    running_ = true;
    const auto version = storedFriendVersion(config_.versionKey);
    // A missing or unreadable stored version is sent as "".
    version_ = version ? std::to_string(*version) : std::string();
    // Changes left from an earlier download are cleared before the first page.
    changes_ = {};
    // The chain of positions is reset, so repeated positions are detected within this download
    // only.
    chain_.begin(0);
    requestPage("");
}

void FriendDownload::requestPage(const std::string& position) {
    // The second callback ends the download with nothing stored.
    signedInRequest(
        config_.accountKey, owner_, [this](ParlavoxApi& request, const Value& obj) { pageDidReceive(request, obj); },
        [this] { end(); })
        ->getFriends(version_, position, kFriendPageSize);
}

void FriendDownload::pageDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logReplyError(config_.operation, "errorCode", request);
        // finish runs before the failed hook, so the hook sees no download running.
        finish();
        if (hooks_.failed) hooks_.failed(request);
        return runQueued();
    }
    // A list of friends that is not a list would pass for a page without changes.
    if (!obj.isDictionary() || !(obj["friends"].isNull() || obj["friends"].isArray())) {
        // A null friends value is accepted as a page without changes.
        logReplyFormatError(config_.operation, Value(""));
        return end();
    }
    const WBFriendResult page = WBFriendResult::friendResultWithJsonDictionary(obj.dictionary());
    log::writef(log::Level::Info, "friendVersion = %d, nextPosition = %d", page.friendVersion, page.nextPosition);
    for (const WBFriend& f : page.friends.value_or(std::vector<WBFriend>{})) collect(f);
    // A positive next position means more pages; zero or less marks the last page.
    if (page.nextPosition > 0) {
        if (!chain_.moveTo(page.nextPosition)) {
            log::writef(log::Level::Error, "%s: next_position %d was asked for already; the download stops",
                        config_.operation, page.nextPosition);
            return end();
        }
        return requestPage(std::to_string(page.nextPosition));
    }
    // The friends are stored before the version is kept, so a failed store leaves the old version
    // and the next download brings the same changes again.
    if (!store()) return end();
    UserDefaults& defaults = UserDefaults::standard();
    const auto stored = storedFriendVersion(config_.versionKey);
    // A lower version is only logged; it is still kept.
    if (stored && page.friendVersion < *stored)
        log::writef(log::Level::Warning, "%s went back from %lld to %d", config_.versionName,
                    static_cast<long long>(*stored), page.friendVersion);
    if (!defaults.setObject(config_.versionKey, std::to_string(page.friendVersion))) {
        // The friends are stored; the next download brings them again. Its
        // upload would find the server ahead and ask again, without end.
        log::writef(log::Level::Error, "%s: the %s could not be kept; the friends stored wait for the next download",
                    config_.operation, config_.versionName);
        return end();
    }
    // The changes are moved out before finish clears them, so the stored hook receives them.
    const FriendChanges changes = std::move(changes_);
    finish();
    if (hooks_.stored) hooks_.stored(changes);
    runQueued();
}

void FriendDownload::collect(const WBFriend& f) {
    const std::string category = text(f.category);
    const std::string uid = text(f.weiboUid);
    // Entries of any other category are ignored without a log.
    if (category != "removed" && category != "added" && category != "updated") return;
    if (uid.empty()) {
        log::writef(log::Level::Warning, "%s: a friend without weibo_uid is skipped", config_.operation);
        return;
    }
    // A removal is taken whatever the friend's type or name.
    if (category == "removed") {
        changes_.removed.push_back(uid);
        return;
    }
    if (text(f.weiboType) != config_.friendType) {
        // Stored, it would join the other tab's friends.
        log::writef(log::Level::Warning, "%s: a friend of type \"%s\" is skipped", config_.operation,
                    text(f.weiboType).c_str());
        return;
    }
    // An addition without a screen name is dropped without a log.
    if (!f.personInfo || text(f.personInfo->screenName).empty()) return;
    changes_.added.push_back(hooks_.take(f));
}

bool FriendDownload::store() {
    // Having nothing to write counts as success, so the version still advances.
    if (!changes_.any()) return true;
    AppShell* shell = appShell();
    // A missing shell or database counts as a failed store.
    if (!shell || !shell->appDb() || !WeiboBuddyMgr(shell->appDb()).applyWeiboBuddyChanges(changes_.added, changes_.removed)) {
        // The version stays, so the next download brings the same changes again.
        log::writef(log::Level::Error, "%s: the friends could not be stored; the previous ones are kept",
                    config_.operation);
        return false;
    }
    return true;
}

void FriendDownload::finish() {
    running_ = false;
    changes_ = {};
}

void FriendDownload::runQueued() {
    if (!queued_) return;
    // The flag is cleared first, so the queued start runs only once.
    queued_ = false;
    // The restart runs for the owner of the ended download, from the first page.
    start(owner_);
}

void FriendDownload::end() {
    finish();
    runQueued();
}

}  // namespace pv
