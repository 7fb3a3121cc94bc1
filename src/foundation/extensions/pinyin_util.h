// Splits what the user typed in a search field into pinyin syllables,
// initials and finals, so that each piece can be matched against the stored
// full-pinyin and first-letter forms of a name.
#pragma once

#include <string>
#include <string_view>

namespace pv {

class PinyinUtil {
public:
    // Full form: "zhangs" with "||" gives "zhang||s".
    std::u16string getPinyinSplitString(std::u16string_view text, std::u16string_view separator);
    std::string getPinyinSplitString(std::string_view text, std::string_view separator);
    // First-letter form: "zhangs" with "||" gives "z||s||".
    std::u16string getPinyinFirstLetterString(std::u16string_view text, std::u16string_view separator);
    std::string getPinyinFirstLetterString(std::string_view text, std::string_view separator);
    // The worker of both: splits the lower-cased text.
    std::u16string getPinyin(std::u16string_view text, bool isGetFirstLetter, std::u16string_view separator);
    std::string getPinyin(std::string_view text, bool isGetFirstLetter, std::string_view separator);

    // True when the text is exactly one of the initials ("zh", not "zha").
    static bool isSmString(std::u16string_view text);
    static bool isSmString(std::string_view text);
    // True when the text starts with a final of one or two letters, which
    // means a lower-case "a", "e", "i", "o", "u" or "v".
    static bool hasYmPrefix(std::u16string_view text);
    static bool hasYmPrefix(std::string_view text);

private:
    // Both steps return how many code units they consumed.
    std::size_t initialStep(std::u16string_view p);
    std::size_t finalStep(std::u16string_view p);
    void handleOther(char16_t c);
    void append(std::string_view ascii);

    std::u16string _result;
    std::u16string _separator;
    bool _isReturnFirstLetter = false;
};

}  // namespace pv
