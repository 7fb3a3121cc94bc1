// Fixed-codebook search: four signed unit pulses on four interleaved tracks
// (17 bits), found by a depth-first search over pulse pairs.
#pragma once

#include "codecs/g729a/basic_op.h"

namespace pv::g729a {

// x: target, h: impulse response (Q12; sharpened in place for T0 < 40),
// pitch_sharp: Q14. Writes the code vector (Q13, sharpened), its filtered
// form y (Q12) and the sign index; returns the 13-bit position index.
Word16 ACELP_Code_A(const Word16 x[], Word16 h[], Word16 T0, Word16 pitch_sharp, Word16 code[], Word16 y[],
                    Word16* sign);

}  // namespace pv::g729a
