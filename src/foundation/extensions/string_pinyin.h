// Toneless pinyin of Chinese names, for matching typed Latin letters against
// them. Texts are handled one UTF-16 code unit at a time: a code unit from
// U+4E00 to U+9FA5 is a Chinese character, everything else (surrogate halves
// included) stands for itself. A character without reading also stands for
// itself.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// Each code unit's syllable (or the code unit itself), each followed by the
// separator: U+5F20 U+4E09 "x" with "||" gives "zhang||san||x||".
std::u16string hanyuPinyinString(std::u16string_view text, std::u16string_view separator);
std::string hanyuPinyinString(std::string_view text, std::string_view separator);

// The same with only the first letter of each syllable ("zsx" with "").
std::u16string hanyuPinyinFirstLetterString(std::u16string_view text, std::u16string_view separator);
std::string hanyuPinyinFirstLetterString(std::string_view text, std::string_view separator);

// The first letter of the first code unit's syllable, or that code unit
// itself; empty for the empty text.
std::u16string hanyuPinyinFirstLetter(std::u16string_view text);
std::string hanyuPinyinFirstLetter(std::string_view text);

}  // namespace pv
