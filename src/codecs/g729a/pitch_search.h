// Open-loop and closed-loop pitch search, delay coding and the taming of
// the pitch gain against error propagation.
#pragma once

#include "codecs/g729a/basic_op.h"

namespace pv::g729a {

// Open-loop delay of the weighted speech (with its 143 history samples).
Word16 Pitch_ol_fast(const Word16 signal[], int pit_max, int L_frame);
// Backward-filtered target: Dn[i] = sum x[j] h[j - i], scaled to 16 bits.
void Cor_h_X(const Word16 h[], const Word16 x[], Word16 Dn[]);
// Closed-loop delay in [t0_min, t0_max] with its fraction; leaves the
// adaptive-codebook vector built at exc.
Word16 Pitch_fr3_fast(Word16 exc[], const Word16 xn[], const Word16 h[], int L_subfr, int t0_min, int t0_max,
                      int i_subfr, Word16* pit_frac);
// Codes the delay; in the first subframe also sets the second's range.
Word16 Enc_lag3(Word16 T0, Word16 T0_frac, Word16* T0_min, Word16* T0_max, int pit_min, int pit_max, int pit_flag);
// Pitch gain (Q14, 0 to 1.2) of the filtered adaptive vector y1 for target
// xn; also its correlations yy and xy for the gain quantiser.
Word16 G_pitch(const Word16 xn[], const Word16 y1[], std::int64_t* yy, std::int64_t* xy, int L_subfr);

void Init_exc_err(Word32 L_exc_err[4]);
// 1 when the excitation this delay reads has grown too much.
Word16 test_err(const Word32 L_exc_err[4], Word16 T0, Word16 T0_frac);
void update_exc_err(Word32 L_exc_err[4], Word16 gain_pit, Word16 T0);

}  // namespace pv::g729a
