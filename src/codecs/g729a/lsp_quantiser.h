// LSP quantisation of the encoder: switched MA prediction and a two-stage
// split vector quantiser, searched with a spectral weighting.
#pragma once

#include "codecs/g729a/basic_op.h"
#include "codecs/g729a/g729a_constants.h"

namespace pv::g729a {

// Weights of the LSF errors (Q11): large where neighbouring LSFs are close,
// where formants are.
void Get_wegt(const Word16 lsf[], Word16 wegt[]);
void Lsp_encw_reset(Word16 freq_prev[MA_NP][M]);
// lsp: unquantised LSPs; writes the quantised LSPs and parameters 1 and 2;
// updates freq_prev.
void Qua_lsp(Word16 freq_prev[MA_NP][M], const Word16 lsp[], Word16 lsp_q[], Word16 ana[]);

}  // namespace pv::g729a
