// LP filtering, the fractional-delay interpolation and the input and output
// high-pass filters.
#pragma once

#include "codecs/g729a/basic_op.h"
#include "codecs/g729a/g729a_state.h"

namespace pv::g729a {

// y[0..lg) = A(z) x; x must have the 10 past samples before it.
void Residu(const Word16 a[], const Word16 x[], Word16 y[], int lg);
// y[0..lg) = x / A(z) from mem; x and y may be the same array. With update
// set, mem takes the last 10 outputs.
void Syn_filt(const Word16 a[], const Word16 x[], Word16 y[], int lg, Word16 mem[], bool update);
// As Syn_filt without update: 1 when a sample overflowed (y untouched),
// else 0 with y written. mem is never changed.
int Syn_filt_overflow(const Word16 a[], const Word16 x[], Word16 y[], int lg, const Word16 mem[]);
// exc[0..L) from the excitation before it, delay T0 + frac / 3 (frac -1, 0, 1).
void Pred_lt_3(Word16 exc[], int T0, int frac, int L);
// Twice the sum of products, saturated.
Word32 Dot_Product(const Word16 x[], const Word16 y[], int lg);

void Init_Pre_Process(pre_process_state* st);
// 140 Hz high-pass that halves the signal; input and output separate.
void Pre_Process(pre_process_state* st, const Word16 in[], Word16 out[], int lg);
void Init_Post_Process(post_process_state* st);
// 100 Hz high-pass with gain 2.
void Post_Process(post_process_state* st, const Word16 in[], Word16 out[], int lg);

}  // namespace pv::g729a
