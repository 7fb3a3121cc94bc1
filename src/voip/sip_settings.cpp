/*
 * Reads the softphone settings from the standard user defaults, where an unset string comes back
 * empty, and splits comma-separated lists.
 */
#include "voip/sip_settings.h"

#include "platform/services/user_defaults.h"

namespace pv::sip_settings {

std::string string(std::string_view key) { return UserDefaults::standard().stringForKey(key).value_or(std::string()); }
std::int64_t integer(std::string_view key) { return UserDefaults::standard().integerForKey(key); }
bool flag(std::string_view key) { return UserDefaults::standard().boolForKey(key); }

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> out;
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    // Each pass takes the text up to the next comma, or all of it after the last one; " a, ,b"
    // yields "a" and "b", and empty text yields nothing.
    while (true) {
        const auto comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        const auto first = piece.find_first_not_of(kSpace);
        if (first != std::string_view::npos) {
            // A non-space character was found, so find_last_not_of also finds one here.
            piece = piece.substr(first, piece.find_last_not_of(kSpace) - first + 1);
            out.emplace_back(piece);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace pv::sip_settings
