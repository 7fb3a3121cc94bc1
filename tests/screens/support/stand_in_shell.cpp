#include "screens/support/stand_in_shell.h"

#include <cctype>

namespace pv::test {

std::string StandInShell::normalizePhoneNumber(const std::string& number) const {
    static const std::string kKeypad = "22233344455566677778889999";
    std::string out;
    for (char c : number) {
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == ' ' || upper == '(' || upper == ')' || upper == '/' || upper == '-' || upper == '.') continue;
        out += upper >= 'A' && upper <= 'Z' ? kKeypad[upper - 'A'] : upper;
    }
    return out;
}

}  // namespace pv::test
