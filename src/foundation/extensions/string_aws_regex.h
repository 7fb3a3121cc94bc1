// POSIX extended regular-expression matching of a text with its captures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pv {

// True when the pattern matches the text. With a list, each capture group
// 1..n is appended to it (the empty text for a group that took no part). A
// pattern that does not compile is logged ("regcomp: <message>") and gives
// false.
bool matches(std::string_view text, const std::string& pattern, std::vector<std::string>* withSubstring);

}  // namespace pv
