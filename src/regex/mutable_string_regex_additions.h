// Regular-expression methods that change the string itself. Positions count
// UTF-16 units; see string_regex_additions.h for the conventions.
#pragma once

#include <string>

#include "regex/string_regex_additions.h"

namespace pv {

// Replaces every match in the range by the template; the number of
// replacements, 0 leaving the string untouched, -1 on failure.
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const std::string& withString);
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const std::string& withString,
                               NSRange range);
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const std::string& withString,
                               RegexOptions options, NSRange range, RegexErrorSlot error);

// Replaces every match by what the block returns; the number of block calls,
// -1 on failure.
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const RegexReplaceBlock& usingBlock);
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, RegexOptions options,
                               NSRange inRange, RegexErrorSlot error, RegexEnumerationOptions enumerationOptions,
                               const RegexReplaceBlock& usingBlock);

}  // namespace pv
