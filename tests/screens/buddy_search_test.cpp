// The buddy list's search: by name, by pinyin syllables and by initials.
#include <gtest/gtest.h>

#include "screens/buddy_search.h"

namespace pv {
namespace {

CommunityBuddy named(const std::string& remark, const std::string& screenName) {
    CommunityBuddy b;
    b.name = remark;
    b.screenName = screenName;
    return b;
}

std::vector<std::string> names(const std::vector<CommunityBuddy>& buddies) {
    std::vector<std::string> out;
    for (const auto& b : buddies) out.push_back(b.showName());
    return out;
}

TEST(BuddySearchTest, MatchesNamesPinyinAndInitials) {
    const std::vector<CommunityBuddy> buddies = {named("", "李四"), named("老张", "张三"), named("", "Émile"),
                                                 named("", "赵六"), named("", "😀 smile")};
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},                         // an empty search matches nothing, as in the contacts tab
        {"李", {"李四"}},                  // the name itself
        {"lisi", {"李四"}},                // whole syllables
        {"LiSi", {"李四"}},                // any case
        // Initials: each one among the first letters, in any order.
        {"ls", {"李四", "😀 smile"}},
        {"lz", {"老张", "赵六"}},
        {"xy", {}},
        {"laozhang", {"老张"}},            // the remark name is what shows
        {"zhangsan", {}},                  // and so what is searched
        {"emile", {"Émile"}},              // without diacritics
        {"ile", {"Émile", "😀 smile"}},  // a final first: the name only
        {"😀", {"😀 smile"}},
        {"zhaoliu", {"赵六"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(filterBuddies(buddies, c.text)), c.expected) << c.text;
}

TEST(BuddySearchTest, TextThatSplitsIntoNothingMatchesByNameOnly) {
    // Blanks and separators give no pinyin pieces; nothing breaks.
    const std::vector<CommunityBuddy> buddies = {named("", "a b"), named("", "李四")};
    EXPECT_EQ(names(filterBuddies(buddies, " ")), std::vector<std::string>{"a b"});
    EXPECT_TRUE(filterBuddies(buddies, "||").empty());
}

}  // namespace
}  // namespace pv
