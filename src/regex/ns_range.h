// Ranges of UTF-16 code units, the unit in which the regular-expression
// methods count positions and lengths (the same indices ICU reports).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

// "Not found"; kept at the 32-bit value the stored data and callers expect.
inline constexpr std::size_t NSNotFound = 0x7fffffff;
// As a range length: the rest of the string from the location on.
inline constexpr std::size_t NSUIntegerMax = SIZE_MAX;

struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;

    bool operator==(const NSRange&) const = default;
};

inline constexpr NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }
inline constexpr std::size_t NSMaxRange(NSRange r) { return r.location + r.length; }

inline constexpr NSRange kNotFoundRange{NSNotFound, 0};
// The whole subject, whatever its length.
inline constexpr NSRange kWholeStringRange{0, NSUIntegerMax};

}  // namespace pv
