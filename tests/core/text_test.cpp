#include "core/text.h"

#include <gtest/gtest.h>

namespace pv::text {
namespace {

TEST(Text, CodePointsKeepSurrogatePairsAndReplaceBrokenBytes) {
    EXPECT_EQ(codePoints("a张😀#"), (std::vector<std::string>{"a", "张", "😀", "#"}));
    EXPECT_EQ(codePoints("x\xff"), (std::vector<std::string>{"x", "\uFFFD"}));
    EXPECT_TRUE(codePoints("").empty());
}

// What a reader takes for one character: a letter with its combining mark,
// an emoji with its skin tone, joined emoji, a flag.
TEST(Text, CharactersAreWhatAReaderSeesAsOne) {
    const std::string accented = "e\u0301";                          // é written as e and its accent
    const std::string thumb = "\U0001F44D\U0001F3FD";                // 👍🏽
    const std::string family = "\U0001F469\u200D\U0001F467";        // 👩‍👧
    const std::string flag = "\U0001F1E8\U0001F1F3";                 // 🇨🇳
    EXPECT_EQ(characters("a" + accented + thumb + family + flag + "张"),
              (std::vector<std::string>{"a", accented, thumb, family, flag, "张"}));
    EXPECT_TRUE(characters("").empty());

    const struct {
        std::string text;
        std::string kept;  // after the last character goes
    } cases[] = {{"Hi \U0001F600", "Hi "}, {"caf" + accented, "caf"}, {"x" + thumb, "x"},
                 {family, ""},            {"a" + flag, "a"},          {"张三", "张"}, {"a", ""}};
    for (const auto& c : cases) {
        const std::u16string u = utf8ToUtf16(c.text);
        EXPECT_EQ(utf16ToUtf8(u.substr(0, characterStartBefore(u, u.size()))), c.kept) << c.text;
    }
    EXPECT_EQ(characterStartBefore(u"", 0), 0u);
    EXPECT_EQ(characterStartBefore(u"ab", 9), 1u);  // past the end: from the end
}

}  // namespace
}  // namespace pv::text
