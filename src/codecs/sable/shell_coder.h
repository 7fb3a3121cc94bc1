// Shell coder of the SABLE excitation: the magnitudes of a block of 16
// pulses coded as a binary tree of splits (total into eights, eights into
// fours, fours into pairs, pairs into pulses), depth first from the left.
// The block total is coded by the caller beforehand.
#pragma once

#include <cstdint>

#include "codecs/sable/range_coder.h"

inline constexpr int32_t SBL_SHELL_CODEC_FRAME_LENGTH = 16;

// pulses: 16 non-negative magnitudes.
void SBL_shell_encoder(SBL_range_coder_state* state, const int32_t pulses[16]);
// Decodes the 16 magnitudes of a block whose total is known.
void SBL_shell_decoder(int32_t pulses[16], SBL_range_coder_state* state, int32_t total);
