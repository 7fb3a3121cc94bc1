/*
 * Checks the generated hanzi-to-pinyin tables and the functions built on them. kvhanzi maps each
 * code point from U+4E00 on to an index into kvpinyin or to kNoReading. hanyuPinyinString writes
 * each character's reading, or the character itself, followed by the separator. The first-letter
 * forms keep one letter per piece, and both UTF-8 and UTF-16 overloads are checked.
 */
#include "foundation/extensions/string_pinyin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/extensions/pinyin_tables.h"

namespace pv {
namespace {

TEST(PinyinTables, FormOfTheTables) {
    // 20902 entries span U+4E00 through U+9FA5 inclusive, 0x9FA5 - 0x4E00 + 1, the same range
    // EdgesOfTheRange probes.
    ASSERT_EQ(pinyin::kHanziCount, 20902u);
    // Syllables are numbered in order of first use: the first code points
    // bring the first numbers.
    const char* const first[] = {"yi", "ding", "yu", "qi", "shang", "xia", "shi", "wan", "zhang", "san"};
    for (std::size_t i = 0; i < std::size(first); ++i) {
        EXPECT_EQ(pinyin::kvhanzi[i], i);
        EXPECT_STREQ(pinyin::kvpinyin[i], first[i]);
    }
    EXPECT_EQ(pinyin::kvhanzi[0x7477 - 0x4E00], pinyin::kNoReading);
    // The last entry is the empty text and no code point uses it.
    ASSERT_GT(pinyin::kPinyinCount, 400u);
    const std::size_t last = pinyin::kPinyinCount - 1;
    EXPECT_STREQ(pinyin::kvpinyin[last], "");
    // nextNew is the first index not yet met while walking the code points in order; each index
    // must be an old one or exactly that next one, so a gap or a jump ahead fails.
    std::size_t nextNew = 0;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < pinyin::kHanziCount; ++i) {
        const std::uint16_t index = pinyin::kvhanzi[i];
        if (index == pinyin::kNoReading) continue;
        ASSERT_LT(index, last) << "code point U+" << std::hex << (0x4E00 + i);
        ASSERT_LE(index, nextNew) << "numbered out of order at U+" << std::hex << (0x4E00 + i);
        if (index == nextNew) ++nextNew;
    }
    EXPECT_EQ(nextNew, last);  // every syllable is used
    // Every syllable but the empty last entry must be distinct and spelled in plain lower-case a
    // to z; lve never appears, though lue and nue do.
    for (std::size_t i = 0; i < last; ++i) {
        const std::string s = pinyin::kvpinyin[i];
        EXPECT_TRUE(seen.insert(s).second) << s;
        EXPECT_EQ(s.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << s;
        EXPECT_EQ(s.find("lve"), std::string::npos) << s;
    }
    EXPECT_TRUE(seen.count("lv") && seen.count("nv") && seen.count("lue") && seen.count("nue"));
}

TEST(StringPinyin, FullAndFirstLetterForms) {
    // U+5F20 U+4E09 x
    const std::string name = "\xe5\xbc\xa0\xe4\xb8\x89x";
    EXPECT_EQ(hanyuPinyinString(name, "||"), "zhang||san||x||");
    EXPECT_EQ(hanyuPinyinFirstLetterString(name, ""), "zsx");
    EXPECT_EQ(hanyuPinyinString("", "||"), "");
    EXPECT_EQ(hanyuPinyinFirstLetterString("", ""), "");
    // U+5415 U+5973 (lv, nv), U+4E2D U+6587
    EXPECT_EQ(hanyuPinyinString("\xe5\x90\x95\xe5\xa5\xb3", " "), "lv nv ");
    EXPECT_EQ(hanyuPinyinString("\xe4\xb8\xad\xe6\x96\x87", ""), "zhongwen");
}

// Common surnames read as surnames: name search finds 曾 under zeng, not ceng.
TEST(StringPinyin, SurnamesTakeTheirSurnameReading) {
    struct Case {
        const char* name;
        const char* reading;
    };
    const Case cases[] = {
        {"曾", "zeng"}, {"单", "shan"}, {"仇", "qiu"}, {"区", "ou"},
        {"朴", "piao"}, {"覃", "qin"},  {"解", "xie"}, {"曾伟", "zeng wei "},
    };
    for (const Case& c : cases) {
        // A single character's reading is written bare in the table and gets the separator added
        // here; the two-character case already carries its own.
        const std::string expected = std::string(c.reading).find(' ') == std::string::npos ? std::string(c.reading) + " "
                                                                                            : std::string(c.reading);
        EXPECT_EQ(hanyuPinyinString(c.name, " "), expected) << c.name;
    }
    // The surname readings carry over to the first-letter form.
    EXPECT_EQ(hanyuPinyinFirstLetterString("单解", ""), "sx");
}

TEST(StringPinyin, EdgesOfTheRange) {
    struct Case {
        char16_t unit;
        std::u16string full;
    };
    // Only U+4E00 to U+9FA5 is looked up; a unit outside it, or inside with no reading, is copied
    // as it is.
    const Case cases[] = {
        {0x4DFF, u"\u4DFF|"},  // just below the range: kept
        {0x4E00, u"yi|"},
        {0x9FA5, u"yu|"},
        {0x9FA6, u"\u9FA6|"},  // just above: kept
        {0x7477, u"\u7477|"},  // no reading: kept
        {u'A', u"A|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        EXPECT_EQ(hanyuPinyinString(std::u16string(1, c.unit), u"|"), c.full);
    }
}

TEST(StringPinyin, SurrogateHalvesAreKeptOneByOne) {
    const std::u16string emoji = u"\U0001F600";
    EXPECT_EQ(hanyuPinyinString(emoji, u"|"), u"\xD83D|\xDE00|");
    // With an empty separator, the first-letter form of an emoji gives back both surrogate halves
    // unchanged.
    EXPECT_EQ(hanyuPinyinFirstLetterString(emoji, u""), emoji);
    // A UTF-8 caller gets each lone half as U+FFFD.
    EXPECT_EQ(hanyuPinyinString("\xf0\x9f\x98\x80", "|"), "\xef\xbf\xbd|\xef\xbf\xbd|");
}

TEST(StringPinyin, FirstLetterOfTheFirstCharacter) {
    EXPECT_EQ(hanyuPinyinFirstLetter("\xe5\xbc\xa0\xe4\xb8\x89"), "z");
    // A non-hanzi first character is returned as it is, case included, and a multi-byte one is
    // kept whole.
    EXPECT_EQ(hanyuPinyinFirstLetter("Bob"), "B");
    EXPECT_EQ(hanyuPinyinFirstLetter("\xc3\xa9t\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(hanyuPinyinFirstLetter(""), "");
    EXPECT_EQ(hanyuPinyinFirstLetter(u"\u4E00\u4E01"), u"y");
}

}  // namespace
}  // namespace pv
