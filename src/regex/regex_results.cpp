/*
 * Turns the flat range list recorded by pvr_findRanges into result values, reading text from the
 * entry's bound UTF-16 buffer. With the per-match flag, and always for dictionaries, ranges are
 * read in groups of capture count + 1 per match: the match first, then each capture group.
 */
#include "regex/regex_results.h"

#include "regex/regex_text.h"

namespace pv {
namespace {

std::string stringAt(const PVRRegexCacheEntry* e, NSRange r) {
    // An empty range gives an empty string without reading the buffer.
    return r.length == 0 ? std::string() : pvr_utf8Substring(reinterpret_cast<const char16_t*>(e->setToUniChar), r);
}

}  // namespace

PVRRegexResult pvr_makeArray(const PVRRegexCacheEntry* e, std::uint32_t op, const PVRFindAllRecord& r) {
    if (op & PVRArrayPerMatchFlag) {
        const std::size_t perMatch = static_cast<std::size_t>(e->captureCount) + 1;
        std::vector<std::vector<std::string>> matches;
        matches.reserve(r.found / perMatch);
        // Only whole groups are used: with 2 groups (stride 3) and 7 ranges, two arrays are built
        // and the last range is dropped.
        for (std::size_t i = 0; i + perMatch <= r.found; i += perMatch) {
            std::vector<std::string>& strings = matches.emplace_back();
            strings.reserve(perMatch);
            for (std::size_t k = 0; k < perMatch; ++k) strings.push_back(stringAt(e, r.ranges[i + k]));
        }
        return matches;
    }
    std::vector<std::string> strings;
    strings.reserve(r.found);
    for (std::size_t i = 0; i < r.found; ++i) strings.push_back(stringAt(e, r.ranges[i]));
    return strings;
}

PVRRegexResult pvr_makeDictionary(const PVRRegexCacheEntry* e, std::uint32_t op, const PVRFindAllRecord& r,
                                  std::size_t keyCount, const std::string* keys, const int* captures) {
    const std::size_t perMatch = static_cast<std::size_t>(e->captureCount) + 1;
    const std::size_t matches = r.found / perMatch;
    std::vector<Dictionary> dictionaries;
    dictionaries.reserve(matches);
    for (std::size_t m = 0; m < matches; ++m) {
        Dictionary& d = dictionaries.emplace_back();
        for (std::size_t i = 0; i < keyCount; ++i) {
            // captures[i] indexes within one match's group of ranges, so it must lie in
            // 0..captureCount; 0 selects the whole match.
            const NSRange range = r.ranges[m * perMatch + static_cast<std::size_t>(captures[i])];
            if (range.location != NSNotFound) d.set(keys[i], stringAt(e, range));
        }
    }
    // Code 7 gives a single dictionary: the first match's, or an empty one when nothing matched.
    if ((op & PVRRegexOpMask) == PVRCaptureDictionaryOp)
        return dictionaries.empty() ? Dictionary() : std::move(dictionaries.front());
    return dictionaries;
}

}  // namespace pv
