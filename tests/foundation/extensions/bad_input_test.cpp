// Random bytes through every text reader of the helpers: under the sanitizer
// build any read past a buffer or undefined conversion fails the test.
#include <gtest/gtest.h>

#include <random>

#include "foundation/extensions/date_helper.h"
#include "foundation/extensions/dictionary_additions.h"
#include "foundation/extensions/phone_number_formatter.h"
#include "foundation/extensions/pinyin_util.h"
#include "foundation/extensions/string_additions.h"
#include "foundation/extensions/string_pinyin.h"
#include "foundation/extensions/string_utils.h"
#include "foundation/extensions/time_stamp.h"

namespace pv {
namespace {

std::string randomText(std::mt19937& rng) {
    // Mostly the characters the readers care about, with some raw bytes.
    static const std::string kAlphabet = "0123456789+#*$-&;=%:,aAezZhgnv lt;amp;\t\n\xe4\xb8\xad\xf0\x9f\x98\x80\xff";
    std::string s(rng() % 40, '\0');
    for (char& c : s) c = rng() % 4 ? kAlphabet[rng() % kAlphabet.size()] : static_cast<char>(rng());
    return s;
}

TEST(BadInput, ReadersTakeAnyBytes) {
    std::mt19937 rng(20120304);
    PhoneNumberFormatter formatter;
    PinyinUtil splitter;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = randomText(rng);
        for (const char* locale : {"cn", "us", "uk", "jp"}) {
            const std::string formatted = formatter.format(text, locale);
            EXPECT_LE(formatted.size(), 2 * text.size() + 16);
        }
        splitter.getPinyinSplitString(text, "||");
        splitter.getPinyinFirstLetterString(text, "");
        PinyinUtil::hasYmPrefix(text);
        hanyuPinyinString(text, "||");
        hanyuPinyinFirstLetter(text);
        convertTimeStamp(text);
        dateFromString(text);
        unescapeHTML(text);
        queryDictionaryUsingEncoding(text);
        versionStringCompare(text, "1.2a3");
        countNSStringLength(text);
        const Dictionary d{{"k", text}};
        getIntValueForKey(d, "k", 0);
        getLongLongValueValueForKey(d, "k", 0);
        getBoolValueForKey(d, "k", false);
        getTimeValueForKey(d, "k", 0);
    }
}

}  // namespace
}  // namespace pv
