/*
 * Cleans dialled numbers and splits them for dialling. normalizePhoneNumber strips separators and
 * maps letters to keypad digits; planDial optionally applies it, then rewrites a leading plus and
 * cuts off the post-dial digits.
 */
#include "app/dial_plan.h"

#include <cctype>

#include "platform/services/user_defaults.h"

namespace pv {

namespace {

// The keypad digit of each letter A to Z.
constexpr const char* kKeypadDigits = "22233344455566677778889999";

bool isSeparator(char c) { return c == ' ' || c == '(' || c == ')' || c == '/' || c == '-' || c == '.'; }

}  // namespace

std::string normalizePhoneNumber(std::string_view number) {
    std::string out;
    out.reserve(number.size());
    for (char raw : number) {
        // Bytes of other scripts pass as they are.
        const char c = static_cast<unsigned char>(raw) < 0x80 ? static_cast<char>(std::toupper(raw)) : raw;
        if (isSeparator(c)) continue;
        // Example: "1-800-FLOWERS" becomes "18003569377"; commas and other symbols are kept.
        out += c >= 'A' && c <= 'Z' ? kKeypadDigits[c - 'A'] : c;
    }
    return out;
}

DialPlan planDial(const std::string& dialled, bool normalize) {
    DialPlan plan{normalize ? normalizePhoneNumber(dialled) : dialled, {}};
    std::string& number = plan.number;
    UserDefaults& defaults = UserDefaults::standard();
    if (!number.empty() && number[0] == '+') {
        const auto intlPrefix = defaults.stringForKey("intlPrefix");
        if (defaults.boolForKey("removeIntlPrefix"))
            number.erase(0, 1);
        else if (intlPrefix && !intlPrefix->empty())
            number.replace(0, 1, *intlPrefix);
    }
    // Example: "+4420,123,9" with intlPrefix "00" becomes "004420,123,9"; its commas sit at 6 and
    // 10, so postDialDigits is "123" and number is cut to "004420".
    if (const auto comma = number.find(','); comma != std::string::npos) {
        const auto next = number.find(',', comma + 1);
        plan.postDialDigits = number.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        number.erase(comma);
    }
    return plan;
}

}  // namespace pv
