/*
 * Converts text to toneless pinyin one UTF-16 code unit at a time, looking each unit up in the
 * pinyin tables. The UTF-8 overloads convert into UTF-16 and back around the same worker.
 */
#include "foundation/extensions/string_pinyin.h"

#include "foundation/extensions/pinyin_tables.h"
#include "core/text.h"

namespace pv {

namespace {

std::u16string transliterate(std::u16string_view text, std::u16string_view separator, bool firstLetterOnly) {
    std::u16string out;
    // Reserves room for a short syllable plus the separator for each unit; a longer result simply
    // grows the string.
    out.reserve(text.size() * (4 + separator.size()));
    for (char16_t c : text) {
        const std::string_view syllable = pinyin::syllableOf(c);
        if (syllable.empty())
            out += c;
        else if (firstLetterOnly)
            out += static_cast<char16_t>(syllable.front());
        else
            out.append(syllable.begin(), syllable.end());
        // The separator follows every unit, the last one included, so a non-empty result always
        // ends with it.
        out += separator;
    }
    return out;
}

}  // namespace

std::u16string hanyuPinyinString(std::u16string_view text, std::u16string_view separator) {
    return transliterate(text, separator, false);
}

std::string hanyuPinyinString(std::string_view text, std::string_view separator) {
    return text::utf16ToUtf8(hanyuPinyinString(text::utf8ToUtf16(text), text::utf8ToUtf16(separator)));
}

std::u16string hanyuPinyinFirstLetterString(std::u16string_view text, std::u16string_view separator) {
    return transliterate(text, separator, true);
}

std::string hanyuPinyinFirstLetterString(std::string_view text, std::string_view separator) {
    return text::utf16ToUtf8(hanyuPinyinFirstLetterString(text::utf8ToUtf16(text), text::utf8ToUtf16(separator)));
}

std::u16string hanyuPinyinFirstLetter(std::u16string_view text) {
    if (text.empty()) return {};
    // Only the first code unit is converted, with an empty separator, so just the single letter or
    // unit comes back.
    return transliterate(text.substr(0, 1), u"", true);
}

std::string hanyuPinyinFirstLetter(std::string_view text) {
    // Only the first character is needed; a character outside the BMP has
    // its high surrogate as first code unit, which has no UTF-8 form.
    return text::utf16ToUtf8(hanyuPinyinFirstLetter(text::utf8ToUtf16(text.substr(0, 4))));
}

}  // namespace pv
