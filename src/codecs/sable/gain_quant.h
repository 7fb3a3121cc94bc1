// Quantisation of the four subframe gains: an absolute index on a packet's
// first subframe, then differences to the previous index.
#pragma once

#include <cstdint>

void SBL_gains_quant(int ind[4], std::int32_t gain_Q16[4], int* prev_ind, int conditional);
void SBL_gains_dequant(std::int32_t gain_Q16[4], const int ind[4], int* prev_ind, int conditional);
