#include "core/text.h"

#include <gtest/gtest.h>

namespace pv::text {
namespace {

TEST(Text, CodePointsKeepSurrogatePairsAndReplaceBrokenBytes) {
    EXPECT_EQ(codePoints("a张😀#"), (std::vector<std::string>{"a", "张", "😀", "#"}));
    EXPECT_EQ(codePoints("x\xff"), (std::vector<std::string>{"x", "\uFFFD"}));
    EXPECT_TRUE(codePoints("").empty());
}

}  // namespace
}  // namespace pv::text
