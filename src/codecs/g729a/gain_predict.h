// MA prediction of the fixed-codebook gain from past quantised energies.
#pragma once

#include "codecs/g729a/basic_op.h"

namespace pv::g729a {

// Predicted gain g'c = gcode0 * 2^-exp_gcode0 for the code vector.
void Gain_predict(const Word16 past_qua_en[], const Word16 code[], int L, Word16* gcode0, Word16* exp_gcode0);
// Pushes 20 log10(gain factor) in Q10; L_gbk12 is the factor in Q13.
void Gain_update(Word16 past_qua_en[], Word32 L_gbk12);
// Pushes the average of the memory less 4 dB, not below -14 dB.
void Gain_update_erasure(Word16 past_qua_en[]);

}  // namespace pv::g729a
