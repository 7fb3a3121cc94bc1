/*
 * Checks PinyinUtil, which splits typed Latin letters into pinyin syllables, turning hanzi into
 * their readings and lower-casing first, and writes each piece followed by the caller's separator.
 * A trailing piece that is only part of a syllable gets no separator. getPinyin with false must
 * give the same text as getPinyinSplitString. The static isSmString and hasYmPrefix tests are
 * checked on their own.
 */
#include "foundation/extensions/pinyin_util.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

TEST(PinyinUtil, SplitsTypedTextIntoSyllables) {
    struct Case {
        const char* typed;
        const char* full;
        const char* firstLetters;
    };
    // xiang stays one syllable rather than xi and ang, and zhangs ends with the unfinished s
    // written bare.
    const Case cases[] = {
        {"zhangsan", "zhang||san||", "z||s||"},
        {"zhangs", "zhang||s", "z||s||"},
        {"xiang", "xiang||", "x||"},
        {"lvxing", "lv||xing||", "l||x||"},
        {"zhongguo", "zhong||guo||", "z||g||"},
        {"zhx", "zh||x", "z||||x||"},
        {"sh", "sh", "s||"},
        {"a1", "a||1||", "1||"},
        {"Zs", "z||s", "z||||s||"},
        {"\xe5\xbc\xa0san", "zhang||san||", "z||s||"},  // U+5F20 then san
        {"", "", ""},
        {"1", "1||", "1||"},
        {"z1a", "z||1||a||", "z||||1||"},
        {"chuang", "chuang||", "c||"},
        {"an", "an||", ""},
        {"ZHANG", "zhang||", "z||"},
    };
    PinyinUtil util;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(util.getPinyinSplitString(c.typed, "||"), c.full);
        EXPECT_EQ(util.getPinyinFirstLetterString(c.typed, "||"), c.firstLetters);
        EXPECT_EQ(util.getPinyin(c.typed, false, "||"), c.full);
    }
}

TEST(PinyinUtil, OtherCharactersBecomePiecesOfTheirOwn) {
    PinyinUtil util;
    EXPECT_EQ(util.getPinyinSplitString("li-na", "|"), "li|-|na|");
    EXPECT_EQ(util.getPinyinSplitString("ab c", "|"), "a|b| ||c");
    // A separator of its own and no separator at all.
    EXPECT_EQ(util.getPinyinSplitString("wangwu", " "), "wang wu ");
    EXPECT_EQ(util.getPinyinSplitString("wangwu", ""), "wangwu");
    // Non-ASCII letters are lower-cased but otherwise kept as pieces.
    EXPECT_EQ(util.getPinyinSplitString("\xc3\x89", "|"), "\xc3\xa9|");
    // The second half is met by the final step, which puts a separator first.
    EXPECT_EQ(util.getPinyin(u"\U0001F600", false, u"|"), u"\xD83D||\xDE00|");
}

// The same object splits twice; the second result must hold nothing left from the first call or
// its separator.
TEST(PinyinUtil, EachSplitStartsFresh) {
    PinyinUtil util;
    EXPECT_EQ(util.getPinyinFirstLetterString("zhangsan", "||"), "z||s||");
    EXPECT_EQ(util.getPinyinSplitString("li", "--"), "li--");
}

TEST(PinyinUtil, InitialAndFinalTests) {
    struct Case {
        const char* text;
        bool isSm;
        bool hasYm;
    };
    // isSmString holds only when the whole text is an initial, so zha fails; hasYmPrefix is
    // case-sensitive, since Ang fails while ang passes.
    const Case cases[] = {
        {"zh", true, false}, {"zha", false, false}, {"b", true, false},  {"ang", false, true},
        {"e", false, true},  {"Ang", false, false}, {"", false, false},  {"v", false, true},
        {"1a", false, false}, {"\xe5\xbc\xa0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PinyinUtil::isSmString(c.text), c.isSm);
        EXPECT_EQ(PinyinUtil::hasYmPrefix(c.text), c.hasYm);
    }
}

}  // namespace
}  // namespace pv
