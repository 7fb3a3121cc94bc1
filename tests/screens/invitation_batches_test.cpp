// Packing @-mentions into invitation posts of at most 140 characters.
#include <gtest/gtest.h>

#include "screens/invitation_batches.h"
#include "screens/invitation_texts.h"

namespace pv {
namespace {

std::size_t length16(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
    return n;
}

TEST(InvitationBatchesTest, NamesFillEachPostWithinTheLimit) {
    const std::string text(99, 'x');  // with the blank, leaves 40 characters for the mentions
    std::vector<std::pair<std::string, std::string>> chosen;
    for (int i = 0; i < 10; ++i) chosen.emplace_back(std::to_string(i), "name" + std::to_string(i));  // 8 each
    const auto out = invitationBatches(chosen, text);
    ASSERT_EQ(out.posts.size(), 2u);
    EXPECT_EQ(out.posts[0], "//@name0//@name1//@name2//@name3//@name4 " + text);
    EXPECT_EQ(out.posts[1], "//@name5//@name6//@name7//@name8//@name9 " + text);
    EXPECT_EQ(out.uids.size(), 10u);
}

TEST(InvitationBatchesTest, APostOfExactly140CharactersIsFullAndOneMoreSplitsIt) {
    const std::string text(99, 'x');  // leaves 40 characters for the mentions
    struct Case {
        std::string last;  // after four mentions of 8 characters
        std::size_t posts;
    };
    for (const Case& c : std::vector<Case>{{"abcde", 1}, {"abcdef", 2}}) {
        std::vector<std::pair<std::string, std::string>> chosen;
        for (int i = 0; i < 4; ++i) chosen.emplace_back(std::to_string(i), "name" + std::to_string(i));
        chosen.emplace_back("4", c.last);
        const auto out = invitationBatches(chosen, text);
        ASSERT_EQ(out.posts.size(), c.posts) << c.last;
        if (c.posts == 1) EXPECT_EQ(length16(out.posts[0]), 140u);
        else EXPECT_EQ(out.posts[1], "//@" + c.last + " " + text);
    }
}

TEST(InvitationBatchesTest, EdgeCases) {
    const std::string text(100, 'x');
    // A name too long for any post gets a post of its own.
    const std::string longName(60, 'n');
    auto out = invitationBatches({{"1", "ab"}, {"2", longName}, {"3", "cd"}}, text);
    ASSERT_EQ(out.posts.size(), 3u);
    EXPECT_EQ(out.posts[1], "//@" + longName + " " + text);
    // People without a screen name are neither mentioned nor reported.
    out = invitationBatches({{"1", ""}, {"2", "李四"}}, text);
    EXPECT_EQ(out.posts, std::vector<std::string>{"//@李四 " + text});
    EXPECT_EQ(out.uids, std::vector<std::string>{"2"});
    // Nobody chosen: no post.
    EXPECT_TRUE(invitationBatches({}, text).posts.empty());
    // An invitation text longer than a post never splits a batch.
    out = invitationBatches({{"1", "a"}, {"2", "b"}}, std::string(150, 'y'));
    EXPECT_EQ(out.posts.size(), 1u);
}

TEST(InvitationBatchesTest, TheRealTextKeepsEveryPostWithin140Characters) {
    std::vector<std::pair<std::string, std::string>> chosen;
    for (int i = 0; i < 30; ++i) chosen.emplace_back(std::to_string(i), "互粉好友" + std::to_string(i));
    const auto out = invitationBatches(chosen, weiboInvitationText());
    EXPECT_GT(out.posts.size(), 1u);
    for (const auto& post : out.posts) EXPECT_LE(length16(post), 140u) << post;
}

}  // namespace
}  // namespace pv
