// The SABLE encoder below the SDK interface: initialisation, control,
// frame encoding with its redundant copy, packet assembly.
#pragma once

#include <cstdint>

#include "sable_structs.h"

// Declares the encoder calls that share one SBL_encoder_state. SBL_init_encoder_FIX zeroes that
// state and applies default settings through SBL_control_encoder_FIX, which returns resampler
// results added together or the code of an invalid setting.
int SBL_init_encoder_FIX(SBL_encoder_state* psEnc);
int SBL_control_encoder_FIX(SBL_encoder_state* psEnc, int API_fs_Hz, int max_internal_fs_kHz, int PacketSize_ms,
                            std::int32_t TargetRate_bps, int PacketLoss_perc, int INBandFEC_enabled, int DTX_enabled,
                            int InputFramesize_ms, int Complexity);
int SBL_encode_frame_FIX(SBL_encoder_state* psEnc, std::uint8_t* pCode, std::int16_t* pnBytesOut,
                         const std::int16_t* pIn);
// Marks every LBRR_buffer entry unused. The control calls it when a new internal rate resets the
// state and when the packet size changes.
void SBL_LBRR_reset(SBL_encoder_state* psEnc);
void SBL_encode_parameters(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_range_coder_state* psRC,
                           const std::int8_t* q);
void SBL_HP_variable_cutoff_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int16_t* out,
                                const std::int16_t* in);
// The WB_detected flag of this state feeds the control's rate choice: it starts a down transition
// at 24 kHz and blocks an up switch at 16 kHz.
void SBL_detect_SWB_input(SBL_detect_SWB_state* st, const std::int16_t* in, int nSamples);
