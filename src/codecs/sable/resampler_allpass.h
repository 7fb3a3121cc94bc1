// First-order all-pass section A(z) = (a + z^-1) / (1 + a z^-1) with one
// state word and one multiply: the building block of the 2:1 decimators,
// interpolators and the two-band split. Values are 32-bit (Q10 where the
// callers use them); the coefficient is Q16.
#pragma once

#include <cstdint>

#include "codecs/sable/sable_fixed_point.h"

// For |a| < 0.5: the coefficient is a in Q16.
inline int32_t SBL_allpass_small(int32_t* state, int32_t in, int16_t coefQ16) {
    const int32_t difference = in - *state;
    const int32_t scaled = SBL_SMULWB(difference, coefQ16);
    const int32_t out = *state + scaled;
    *state = in + scaled;
    return out;
}

// For 0.5 ≤ a < 1: the coefficient is a − 1 in Q16, which keeps 16 bits.
inline int32_t SBL_allpass_large(int32_t* state, int32_t in, int16_t coefMinusOneQ16) {
    const int32_t difference = in - *state;
    const int32_t scaled = difference + SBL_SMULWB(difference, coefMinusOneQ16);
    const int32_t out = *state + scaled;
    *state = in + scaled;
    return out;
}
