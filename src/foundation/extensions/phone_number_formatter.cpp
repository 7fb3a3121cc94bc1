/*
 * Formats phone numbers through per-country pattern lists. format strips the input to phone-pad
 * characters, then runs writeThrough with each of the locale's patterns in order and returns the
 * first full result. For "us", "5551234" fails the first three patterns at their leading
 * characters and becomes "555-1234" through "###-####".
 */
#include "foundation/extensions/phone_number_formatter.h"

#include <optional>

#include "core/text.h"

namespace pv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The formatter compares single bytes: each UTF-16 code unit is cut to its
// low eight bits.
std::string toBytes(std::string_view utf8) {
    std::string out;
    // Non-ASCII text becomes unrelated bytes: fullwidth one, U+FF11, becomes 0x11, which strip
    // then drops.
    for (char16_t unit : text::utf8ToUtf16(utf8)) out += static_cast<char>(unit & 0xFF);
    return out;
}

// The input written through the pattern, or nothing when the pattern does
// not take all of it. Pattern characters past the input are not written.
std::optional<std::string> writeThrough(std::string_view pattern, std::string_view input) {
    std::string out;
    std::size_t p = 0, i = 0;
    while (p < pattern.size() && i < input.size()) {
        const char pc = pattern[p];
        const char ic = input[i];
        if (pc == '#') {
            if (!isDigit(ic)) return std::nullopt;
            out += ic;
            ++p;
            ++i;
        } else if (pc == '$') {
            out += ic;
            ++i;
        } else if (PhoneNumberFormatter::canBeInputByPhonePad(pc)) {
            if (pc != ic) return std::nullopt;
            out += ic;
            ++p;
            ++i;
        } else {
            out += pc;
            ++p;
        }
    }
    // Input left over after the pattern runs out means the pattern is too short for this number.
    if (i < input.size()) return std::nullopt;
    return out;
}

}  // namespace

PhoneNumberFormatter::PhoneNumberFormatter()
    : predefinedFormats_{
          {"us", {"+1 (###) ###-####", "1 (###) ###-####", "011 $", "###-####", "(###) ###-####"}},
          {"uk", {"+44 ##########", "00 $", "0### - ### ####", "0## - #### ####", "0#### - ######"}},
          {"jp", {"+81 ############", "001 $", "(0#) #######", "(0#) #### ####"}},
          {"cn",
           {"###", "#####", "######", "#######", "4##-###-####", "8##-###-####", "###-####-####", "0##-########",
            "0###-#######", "0###-########"}},
      } {}

bool PhoneNumberFormatter::canBeInputByPhonePad(char c) { return isDigit(c) || c == '#' || c == '*' || c == '+'; }

std::string PhoneNumberFormatter::strip(std::string_view text) {
    std::string out;
    for (char c : toBytes(text))
        if (canBeInputByPhonePad(c)) out += c;
    return out;
}

std::string PhoneNumberFormatter::format(std::string_view number, std::string_view withLocale) const {
    const auto formats = predefinedFormats_.find(withLocale);
    // An unknown locale returns the text unstripped.
    if (formats == predefinedFormats_.end()) return std::string(number);
    const std::string input = strip(number);
    for (const std::string& pattern : formats->second)
        if (auto written = writeThrough(pattern, input)) return *written;
    return input;
}

}  // namespace pv
