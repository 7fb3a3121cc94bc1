// The frame decoder: parameters to synthesis, with erasure concealment.
#pragma once

#include "codecs/g729a/g729a_state.h"

namespace pv::g729a {

void Init_Decod_ld8a(decod_state* st);
void Lsp_decw_reset(decod_state* st);
// parm: bad-frame indicator, then the 11 parameters with P0 replaced by the
// parity check. Writes 80 synthesis samples, 2 x 11 LP coefficients and the
// two integer pitch delays.
void Decod_ld8a(decod_state* st, Word16 parm[], Word16 synth[], Word16 A_t[], Word16 T2[]);

// Pieces the encoder and the tests share.
void Dec_lag3(Word16 index, Word16 pit_min, Word16 pit_max, int i_subfr, Word16* T0, Word16* T0_frac);
void Decod_ACELP(Word16 sign, Word16 index, Word16 cod[]);
Word16 Random(Word16* seed);
// 0 when the parity bit matches the pitch index, 1 when it does not.
Word16 Check_Parity_Pitch(Word16 pitch_index, Word16 parity);
Word16 Parity_Pitch(Word16 pitch_index);

}  // namespace pv::g729a
