// Coding of the excitation pulses: rate level, pulse counts per block of 16,
// shell-coded magnitudes, least significant bits of large pulses and signs.
#pragma once

#include <cstdint>

#include "range_coder.h"

void SBL_encode_pulses(SBL_range_coder_state* psRC, int sigtype, int QuantOffsetType, const std::int8_t* q,
                       int frame_length);
void SBL_decode_pulses(SBL_range_coder_state* psRC, int* q, int* RateLevelIndex, int sigtype, int QuantOffsetType,
                       int frame_length);
void SBL_encode_signs(SBL_range_coder_state* psRC, const std::int8_t* q, int length, int sigtype,
                      int QuantOffsetType, int RateLevelIndex);
void SBL_decode_signs(SBL_range_coder_state* psRC, int* q, int length, int sigtype, int QuantOffsetType,
                      int RateLevelIndex);
