// Shared mathematics of encoder and decoder: table functions, division,
// LSP/LSF conversions and LSP to LP conversion. Plain functions over caller
// arrays, no state.
#pragma once

#include "codecs/g729a/basic_op.h"

namespace pv::g729a {

// num / den in Q15; requires 0 <= num <= den and den > 0.
Word16 div_s(Word16 num, Word16 den);
// L_num / L_denom as a Q31 fraction; requires 0 <= L_num < L_denom, the
// denominator normalised and given as high and low words.
Word32 Div_32(Word32 L_num, Word16 denom_hi, Word16 denom_lo);
// 2^(exponent + fraction / 32768).
Word32 Pow2(Word16 exponent, Word16 fraction);
// log2(L_x) = exponent + fraction / 32768; 0 and 0 for L_x <= 0.
void Log2(Word32 L_x, Word16* exponent, Word16* fraction);
// 2^30 / sqrt(L_x); 0x3fffffff for L_x <= 0.
Word32 Inv_sqrt(Word32 L_x);

void Get_lsp_pol(const Word16* lsp, Word32* f);
void Lsp_Az(const Word16 lsp[], Word16 a[]);
void Int_qlpc(const Word16 lsp_old[], const Word16 lsp_new[], Word16 Az[]);
void Lsf_lsp2(const Word16 lsf[], Word16 lsp[], int m);
void Lsp_lsf2(const Word16 lsp[], Word16 lsf[], int m);
void Weight_Az(const Word16 a[], Word16 gamma, int m, Word16 ap[]);

}  // namespace pv::g729a
