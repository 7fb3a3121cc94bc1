// Constant tables of the codec. The formula tables come from
// tools/g729a/make_g729a_tables (g729a_formula_tables.cpp), the trained ones
// from tools/g729a/train_g729a (g729a_trained_tables.cpp); both files are
// generated and committed. The training tool builds the codec with
// PV_G729A_TRAINING so that it can rewrite the trained tables between passes.
#pragma once

#include "codecs/g729a/basic_op.h"
#include "codecs/g729a/g729a_constants.h"

#ifdef PV_G729A_TRAINING
#define PV_G729A_TRAINED extern
#else
#define PV_G729A_TRAINED extern const
#endif

namespace pv::g729a {

// Formula tables.
extern const Word16 hamwindow[L_WINDOW];
extern const Word16 lag_h[M];
extern const Word16 lag_l[M];
extern const Word16 table2[65];
extern const Word16 slope_cos[64];
extern const Word16 slope_acos[64];
extern const Word16 grid[GRID_POINTS + 1];
extern const Word16 tabpow[33];
extern const Word16 tablog[33];
extern const Word16 tabsqr[49];
extern const Word16 inter_3l[FIR_SIZE_SYN];
extern const Word16 tab_zone[PIT_MAX + L_INTERPOL - 1];

// Fixed by the frame format and the codec's definition.
extern const Word16 bitsno[PRM_SIZE];
extern const Word16 freq_prev_reset[M];
extern const Word16 pred[4];

// Trained tables and what is derived from them.
PV_G729A_TRAINED Word16 lspcb1[NC0][M];
PV_G729A_TRAINED Word16 lspcb2[NC1][M];
PV_G729A_TRAINED Word16 fg[2][MA_NP][M];
PV_G729A_TRAINED Word16 fg_sum[2][M];
PV_G729A_TRAINED Word16 fg_sum_inv[2][M];
PV_G729A_TRAINED Word16 gbk1[NCODE1][2];
PV_G729A_TRAINED Word16 gbk2[NCODE2][2];
PV_G729A_TRAINED Word16 map1[NCODE1];
PV_G729A_TRAINED Word16 imap1[NCODE1];
PV_G729A_TRAINED Word16 map2[NCODE2];
PV_G729A_TRAINED Word16 imap2[NCODE2];
PV_G729A_TRAINED Word16 coef[2][2];
PV_G729A_TRAINED Word32 L_coef[2][2];
PV_G729A_TRAINED Word16 thr1[NCODE1 - NCAN1];
PV_G729A_TRAINED Word16 thr2[NCODE2 - NCAN2];
PV_G729A_TRAINED Word32 mean_ener;

}  // namespace pv::g729a
