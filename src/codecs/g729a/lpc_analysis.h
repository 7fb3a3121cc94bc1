// LP analysis of the encoder: windowed autocorrelation, lag window,
// Levinson-Durbin recursion and the LP to LSP root search.
#pragma once

#include "codecs/g729a/basic_op.h"

namespace pv::g729a {

// r[0..m] of the 240 windowed samples, normalised, as high and low words.
void Autocorr(const Word16 x[], int m, Word16 r_h[], Word16 r_l[]);
void Lag_window(int m, Word16 r_h[], Word16 r_l[]);
// A[0..10] in Q12 and the first two reflection coefficients; falls back to
// old_A / old_rc (and leaves them) when the recursion becomes unstable,
// otherwise stores the new filter there.
void Levinson(const Word16 Rh[], const Word16 Rl[], Word16 A[], Word16 rc[], Word16 old_A[], Word16 old_rc[]);
// LSPs (cosine domain, Q15) of A; old_lsp when fewer than 10 roots are found.
void Az_lsp(const Word16 a[], Word16 lsp[], const Word16 old_lsp[]);

}  // namespace pv::g729a
