// The account server's versioned friend lists: what a client holding a
// version receives, when the version rises, and paging over a snapshot.
#include <gtest/gtest.h>

#include <set>

#include "peers/local_service/versioned_friend_list.h"

namespace pv::test {
namespace {

Dictionary friendNamed(const std::string& uid, const std::string& name) {
    return Dictionary{{"weibo_type", "sina"}, {"weibo_uid", uid}, {"person_info", Dictionary{{"screen_name", name}}}};
}

VersionedFriendList::Friends friends(std::initializer_list<std::pair<const char*, const char*>> entries) {
    VersionedFriendList::Friends out;
    for (const auto& [uid, name] : entries) out[uid] = friendNamed(uid, name);
    return out;
}

// uid -> category of every change in a page.
std::map<std::string, std::string> categories(const VersionedFriendList::Page& page) {
    std::map<std::string, std::string> out;
    for (const Value& f : page.friends) out[f["weibo_uid"].string()] = f["category"].string();
    return out;
}

TEST(VersionedFriendListTest, VersionRisesOnlyWhenTheListReallyChanges) {
    VersionedFriendList list("sina");
    EXPECT_EQ(list.version(), 0);
    EXPECT_FALSE(list.assign({}));
    EXPECT_TRUE(list.assign(friends({{"1", "a"}, {"2", "b"}})));
    EXPECT_EQ(list.version(), 1);
    // The same friends again, in any order: nothing changed.
    EXPECT_FALSE(list.assign(friends({{"2", "b"}, {"1", "a"}})));
    EXPECT_EQ(list.version(), 1);
    // One change, one removal and one addition are one new version.
    EXPECT_TRUE(list.assign(friends({{"1", "A"}, {"3", "c"}})));
    EXPECT_EQ(list.version(), 2);
}

TEST(VersionedFriendListTest, AClientReceivesWhatChangedSinceItsVersion) {
    VersionedFriendList list("sina");
    list.assign(friends({{"1", "a"}, {"2", "b"}, {"3", "c"}}));  // version 1
    list.assign(friends({{"1", "A"}, {"2", "b"}, {"4", "d"}}));  // version 2: 1 renamed, 3 gone, 4 new
    list.assign(friends({{"1", "A"}, {"2", "b"}, {"4", "d"}, {"3", "c"}}));  // version 3: 3 back

    struct Case {
        std::optional<int> oldVersion;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        // A client without a version gets everyone as added, no removals.
        {std::nullopt, {{"1", "added"}, {"2", "added"}, {"3", "added"}, {"4", "added"}}},
        {-1, {{"1", "added"}, {"2", "added"}, {"3", "added"}, {"4", "added"}}},
        {0, {{"1", "added"}, {"2", "added"}, {"3", "added"}, {"4", "added"}}},
        {1, {{"1", "updated"}, {"3", "added"}, {"4", "added"}}},
        {2, {{"3", "added"}}},
        {3, {}},
        // A version the list never reached (the server lost its data): the
        // whole list, and the removals it knows of (none left here).
        {9, {{"1", "added"}, {"2", "added"}, {"3", "added"}, {"4", "added"}}},
    };
    for (const auto& c : cases) {
        const auto page = list.page(c.oldVersion, 0, 100);
        EXPECT_EQ(categories(page), c.expected) << (c.oldVersion ? std::to_string(*c.oldVersion) : "none");
        EXPECT_EQ(page.friendVersion, 3);
        EXPECT_EQ(page.nextPosition, 0);
    }
}

TEST(VersionedFriendListTest, RemovalsCarryOnlyTypeUidAndCategory) {
    VersionedFriendList list("addr");
    list.assign(friends({{"k1", "a"}, {"k2", "b"}}));
    list.assign(friends({{"k1", "a"}}));
    const auto page = list.page(1, 0, 100);
    ASSERT_EQ(page.friends.size(), 1u);
    EXPECT_EQ(page.friends[0].dictionary(),
              (Dictionary{{"weibo_type", "addr"}, {"weibo_uid", "k2"}, {"category", "removed"}}));
    // A client that lost its version learns of the removal too.
    EXPECT_EQ(categories(list.page(7, 0, 100)), (std::map<std::string, std::string>{{"k1", "added"}, {"k2", "removed"}}));
}

TEST(VersionedFriendListTest, PagesCoverEveryChangeOnceAndKeepTheirSnapshot) {
    VersionedFriendList list("sina");
    VersionedFriendList::Friends many;
    for (int i = 0; i < 450; ++i) many[std::to_string(100000 + i)] = friendNamed(std::to_string(100000 + i), "n");
    list.assign(many);

    std::set<std::string> seen;
    auto page = list.page(std::nullopt, 0, 200);
    EXPECT_EQ(page.nextPosition, 200);
    for (const Value& f : page.friends) seen.insert(f["weibo_uid"].string());

    // A change between pages does not move the pages under the client: it
    // waits for the next download, whose version is newer.
    many.erase("100000");
    many["999999"] = friendNamed("999999", "late");
    ASSERT_TRUE(list.assign(many));
    page = list.page(std::nullopt, 200, 200);
    EXPECT_EQ(page.nextPosition, 400);
    EXPECT_EQ(page.friendVersion, 1);
    for (const Value& f : page.friends) seen.insert(f["weibo_uid"].string());
    page = list.page(std::nullopt, 400, 200);
    EXPECT_EQ(page.nextPosition, 0);
    EXPECT_EQ(page.friends.size(), 50u);
    for (const Value& f : page.friends) seen.insert(f["weibo_uid"].string());
    EXPECT_EQ(seen.size(), 450u);
    EXPECT_FALSE(seen.count("999999"));

    // The next download from version 1 brings the change.
    EXPECT_EQ(categories(list.page(1, 0, 200)),
              (std::map<std::string, std::string>{{"100000", "removed"}, {"999999", "added"}}));
}

TEST(VersionedFriendListTest, APositionPastTheEndIsAnEmptyLastPage) {
    VersionedFriendList list("sina");
    list.assign(friends({{"1", "a"}}));
    const auto page = list.page(std::nullopt, 50, 200);
    EXPECT_TRUE(page.friends.empty());
    EXPECT_EQ(page.nextPosition, 0);
}

TEST(VersionedFriendListTest, OutlivesARestartWithItsVersions) {
    VersionedFriendList list("sina");
    list.assign(friends({{"1", "a"}, {"2", "b"}}));
    list.assign(friends({{"1", "a"}}));
    VersionedFriendList again = VersionedFriendList::fromValue("sina", list.toValue());
    EXPECT_EQ(again.version(), 2);
    EXPECT_EQ(categories(again.page(1, 0, 10)), (std::map<std::string, std::string>{{"2", "removed"}}));
    EXPECT_FALSE(again.assign(friends({{"1", "a"}})));
}

}  // namespace
}  // namespace pv::test
