// The microblog double's social graph: follows both ways, counts as the
// graph holds them, and cursor pages as the service sends them.
#include <gtest/gtest.h>

#include "peers/microblog_server/social_graph.h"

namespace pv::test {
namespace {

// Follower 3 comes from the followers section, yet it must appear as a friend of 3 as well. The
// fixture's friends_count of 99 must be replaced by the graph's count of 2.
TEST(SocialGraphTest, AFixtureListsFollowsBothWaysAndCountsFollowThem) {
    SocialGraph graph;
    graph.load(Value(Dictionary{
        {"users", Array{Dictionary{{"id", 1}, {"screen_name", "a"}, {"friends_count", 99}},
                        Dictionary{{"id", 2}, {"screen_name", "b"}}, Dictionary{{"id", 3}, {"screen_name", "c"}}}},
        {"friends", Dictionary{{"1", Array{2, 3}}}},
        {"followers", Dictionary{{"1", Array{3}}}}}));
    EXPECT_EQ(graph.friendsOf(1), (std::vector<long long>{2, 3}));
    EXPECT_EQ(graph.followersOf(1), (std::vector<long long>{3}));
    // Seen from the other side.
    EXPECT_EQ(graph.followersOf(2), (std::vector<long long>{1}));
    EXPECT_EQ(graph.friendsOf(3), (std::vector<long long>{1}));
    EXPECT_EQ(graph.user(1)["friends_count"].toInt64(), 2);
    EXPECT_EQ(graph.user(1)["followers_count"].toInt64(), 1);
    EXPECT_TRUE(graph.user(4).isNull());

    // Covers both cases in which follow changes nothing; unfollow then has to clear the mirrored
    // followers list too.
    EXPECT_FALSE(graph.follow(1, 2));  // already
    EXPECT_FALSE(graph.follow(1, 1));  // nobody follows themselves
    EXPECT_TRUE(graph.unfollow(1, 2));
    EXPECT_TRUE(graph.followersOf(2).empty());
}

// Adds 2500 followers of user 1 in id order, starting at 100. Each page's first item must be the
// next unseen id, and the page counts are 2500 divided by count, rounded up: 25, 2 and 1.
TEST(SocialGraphTest, CursorPagesCoverTheListOnceAndEndWithCursorZero) {
    SocialGraph graph;
    graph.addUser(1, "me");
    for (long long id = 100; id < 2600; ++id) {
        graph.addUser(id, "u" + std::to_string(id));
        graph.follow(id, 1);
    }
    struct Case {
        long long count;
        bool idsOnly;
        int pages;
    };
    for (const Case c : {Case{100, false, 25}, Case{2000, true, 2}, Case{2500, true, 1}}) {
        long long cursor = -1, seen = 0;
        int pages = 0;
        do {
            const Value page = graph.page(graph.followersOf(1), cursor, c.count, c.idsOnly);
            const Array& items = page[c.idsOnly ? "ids" : "users"].array();
            EXPECT_EQ(c.idsOnly ? items.front().toInt64() : items.front()["id"].toInt64(), 100 + seen);
            seen += static_cast<long long>(items.size());
            cursor = page["next_cursor"].toInt64();
            ++pages;
        } while (cursor != 0 && pages < 100);
        EXPECT_EQ(seen, 2500);
        EXPECT_EQ(pages, c.pages);
    }
}

}  // namespace
}  // namespace pv::test
