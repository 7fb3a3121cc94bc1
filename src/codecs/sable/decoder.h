// The SABLE decoder below the SDK interface: set-up, parameter decoding,
// frame reconstruction, concealment and comfort noise.
#pragma once

#include <cstdint>

#include "sable_structs.h"

// Declarations for the SABLE decoder's entry points, grouped as set-up, frame decoding,
// concealment and comfort noise; all of them act on a caller-owned SBL_decoder_state.
int SBL_init_decoder(SBL_decoder_state* psDec);
void SBL_decoder_set_fs(SBL_decoder_state* psDec, int fs_kHz);
// action 0 decodes, 1 conceals. Returns 0, -11 or -12.
int SBL_decode_frame(SBL_decoder_state* psDec, std::int16_t* pOut, std::int16_t* pN, const std::uint8_t* pCode,
                     int nBytes, int action, int* decBytes);
void SBL_decode_parameters(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, int* q, int fullDecoding);
void SBL_decode_core(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, std::int16_t* xq, const int* q);

// Concealment group: a reset, a per-frame entry that takes a 'lost' flag, and update, conceal and
// glue steps, each working on 'length' samples of 'signal' with the decoder state and control.
void SBL_PLC_Reset(SBL_decoder_state* psDec);
void SBL_PLC(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, std::int16_t* signal, int length, int lost);
void SBL_PLC_update(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, std::int16_t* signal, int length);
void SBL_PLC_conceal(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, std::int16_t* signal, int length);
void SBL_PLC_glue_frames(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, std::int16_t* signal, int length);

// Comfort-noise group: a reset of its part of the decoder state and a per-frame call that works on
// 'length' samples of 'signal'.
void SBL_CNG_Reset(SBL_decoder_state* psDec);
void SBL_CNG(SBL_decoder_state* psDec, SBL_decoder_control* psDecCtrl, std::int16_t* signal, int length);
