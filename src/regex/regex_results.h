// Result objects built from the ranges a search pass recorded: arrays of
// strings, arrays of per-match arrays, and key-to-capture dictionaries.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/value.h"
#include "regex/regex_search.h"

namespace pv {

// What an operation gives back; monostate where the platform gave nil.
using PVRRegexResult = std::variant<std::monostate, std::string, std::vector<std::string>,
                                    std::vector<std::vector<std::string>>, Dictionary, std::vector<Dictionary>>;

// Strings of every recorded range; with PVRArrayPerMatchFlag grouped into one
// array of capture count + 1 strings per match.
PVRRegexResult pvr_makeArray(const PVRRegexCacheEntry* entry, std::uint32_t op, const PVRFindAllRecord& record);

// One dictionary per match mapping each key to the string of its capture
// group; groups that did not take part leave their key out.
PVRRegexResult pvr_makeDictionary(const PVRRegexCacheEntry* entry, std::uint32_t op, const PVRFindAllRecord& record,
                                  std::size_t keyCount, const std::string* keys, const int* captures);

}  // namespace pv
