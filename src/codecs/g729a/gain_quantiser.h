// Joint quantisation of the adaptive and fixed codebook gains: two-stage
// conjugate codebook with MA-predicted code gain.
#pragma once

#include <cstdint>

#include "codecs/g729a/basic_op.h"

namespace pv::g729a {

// Plain sums over the subframe: y the filtered adaptive vector (Q0), z the
// filtered code vector (Q12), x the target.
struct GainCorrelations {
    std::int64_t yy, xy, zz, xz, yz;
    std::int64_t xx;  // target energy: only the training tool reads it
};

void Corr_xy2(const Word16 xn[], const Word16 y1[], const Word16 y2[], GainCorrelations* g);

// Returns the 7-bit gain index; writes the quantised gains (pitch Q14, code
// Q1) and updates past_qua_en. With tameflag the pitch gain stays below 1.
Word16 Qua_gain(const Word16 code[], const GainCorrelations& g, Word16 past_qua_en[], bool tameflag,
                Word16* gain_pit, Word16* gain_cod);

// The code gain the decoder derives from a codebook pair (also used by the
// training tool).
Word16 code_gain(Word16 gcode0, Word16 exp_gcode0, Word32 L_gbk12);

#ifdef PV_G729A_TRAINING
// What the training tool learns from each gain quantisation.
struct GainObservation {
    GainCorrelations corr;
    Word16 gcode0, exp_gcode0;
    bool tameflag;
    int row1, row2;  // chosen codebook rows
};
extern void (*qua_gain_observer)(const GainObservation&);
#endif

}  // namespace pv::g729a
