// LSF rebuild shared by the LSP quantiser and the decoder: codebook sum,
// rearrangement, switched MA prediction, history and stabilisation.
#pragma once

#include "codecs/g729a/basic_op.h"
#include "codecs/g729a/g729a_constants.h"

namespace pv::g729a {

// Moves neighbours closer than gap apart symmetrically, in one pass.
void Lsp_expand_1_2(Word16 buf[], Word16 gap);
void Lsp_stability(Word16 buf[]);
// Predicted LSFs from the codebook vector buf and the history.
void Lsp_prev_compose(const Word16 buf[], Word16 lsf[], const Word16 fg[MA_NP][M],
                      const Word16 freq_prev[MA_NP][M], const Word16 fg_sum[]);
// The codebook vector that the predictor would turn into lsf.
void Lsp_prev_extract(const Word16 lsf[], Word16 lsf_ele[], const Word16 fg[MA_NP][M],
                      const Word16 freq_prev[MA_NP][M], const Word16 fg_sum_inv[]);
void Lsp_prev_update(const Word16 lsf_ele[], Word16 freq_prev[MA_NP][M]);
// Rebuilds quantised LSFs from the indices, updates freq_prev, stabilises.
void Lsp_get_quant(const Word16 cb1[][M], const Word16 cb2[][M], int code0, int code1, int code2,
                   const Word16 fgm[MA_NP][M], Word16 freq_prev[MA_NP][M], Word16 lsfq[],
                   const Word16 fgm_sum[]);

}  // namespace pv::g729a
