// Writes a phone number in a country's display form by trying that
// country's patterns in order. The dial pad uses "cn" to find the typed
// number among a person's numbers.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

class PhoneNumberFormatter {
public:
    // Pattern lists for "us", "uk", "jp" and "cn". In a pattern "#" is one
    // digit, "$" the rest of the number, another phone-pad character must
    // equal the number's next character, anything else is decoration.
    PhoneNumberFormatter();

    // The number in the first pattern of the locale that takes all of it;
    // the number as given for a locale without patterns; the stripped number
    // when no pattern takes it.
    std::string format(std::string_view number, std::string_view withLocale) const;
    // Only the phone-pad characters of the text.
    static std::string strip(std::string_view text);
    // "0"-"9", "#", "*" and "+".
    static bool canBeInputByPhonePad(char c);

    const std::map<std::string, std::vector<std::string>, std::less<>>& predefinedFormats() const {
        return predefinedFormats_;
    }

private:
    std::map<std::string, std::vector<std::string>, std::less<>> predefinedFormats_;
};

}  // namespace pv
