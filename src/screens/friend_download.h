// The download of one of the user's friend lists from the account server,
// as both tabs run it (the address-book friends of the contacts tab, the
// microblog friends of the buddies tab): the changes since the version kept
// under the user-defaults key, 200 to a page, from position "" on to the
// position each page names. The changes are kept until the last page and
// then stored together, with the page's version; an error, a reply of the
// wrong shape, a page that names a position already asked for, or a store
// that fails ends the download with nothing stored and the version as it
// was; a version that cannot be kept ends it before the hook that follows a
// stored download. The version is read once, when a download starts.
//
// One download at a time: a start while one runs is kept (several make
// one) and runs when the running one has ended. A reply that comes once the
// account it was asked for is no longer signed in ends the download and
// changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/wb_friend.h"
#include "db/community_buddy.h"
#include "screens/decimal_text.h"
#include "screens/page_chain.h"

namespace pv {

class ParlavoxApi;

// The friend-list version kept under the key: none when there is none, or
// when the text is no number (which is logged).
std::optional<std::int64_t> storedFriendVersion(const char* key);

struct FriendChanges {
    std::vector<CommunityBuddy> added;  // added or updated, in page order
    std::vector<std::string> removed;   // user ids
    bool any() const { return !added.empty() || !removed.empty(); }
};

class FriendDownload {
public:
    struct Config {
        const char* operation;    // the reply's name in the log: "getAddrFriendsDidReceive"
        const char* friendType;   // "addr" or "sina": entries of another type are skipped
        const char* accountKey;   // the user's own account the requests are for
        const char* versionKey;   // where the version of the last complete download is kept
        const char* versionName;  // the version in the log: "address-book friend version"
    };
    struct Hooks {
        // A friend added or updated on a page, with its user id and screen
        // name: the row it is stored as.
        std::function<CommunityBuddy(const WBFriend&)> take;
        // The last page's changes are stored and the version kept.
        std::function<void(const FriendChanges&)> stored;
        // The account server answered with an error; the download has ended.
        std::function<void(const ParlavoxApi&)> failed;
    };

    FriendDownload(Config config, Hooks hooks) : config_(config), hooks_(std::move(hooks)) {}

    // From the first page (position ""; the download follows its pages
    // itself, so no other position starts one), for the owner (the screen):
    // replies reach the hooks only while it lives.
    void start(std::weak_ptr<const void> owner, const std::string& position = "");
    bool isRunning() const { return running_; }
    // A start kept to follow the running download is forgotten.
    void dropQueued() { queued_ = false; }

private:
    void requestPage(const std::string& position);
    void pageDidReceive(ParlavoxApi& request, const Value& obj);
    void collect(const WBFriend& f);
    bool store();
    void finish();
    // A start kept while the download ran.
    void runQueued();
    // finish, then runQueued.
    void end();

    Config config_;
    Hooks hooks_;
    std::weak_ptr<const void> owner_;
    bool running_ = false;
    bool queued_ = false;
    std::string version_;
    PageChain chain_;
    FriendChanges changes_;
};

}  // namespace pv
