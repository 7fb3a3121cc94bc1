// Every constant table of the SABLE codec. Three sources: values fixed by the
// bitstream format (sable_tables_given.cpp), values computed from formulas and
// filter designs (sable_tables_formula.cpp, written by
// tools/sable/gen_formula_tables.py) and values trained on speech
// (sable_tables_trained.cpp, written by tools/sable/emit_tables.py from the
// model the training tool produces).
#pragma once

#include <cstdint>

// ---- this codec's profile: sizes the tables are built for ----
inline constexpr int SBL_MAX_ORDER = 16;
inline constexpr int SBL_NB_SUBFR = 4;
inline constexpr int SBL_FRAME_MS = 20;
inline constexpr int SBL_SUBFR_MS = 5;
inline constexpr int SBL_MAX_FS_KHZ = 24;          // the highest internal rate
inline constexpr int SBL_MAX_PITCH_LAG_MS = 18;
inline constexpr int SBL_INITIAL_PITCH_LAG = 100;  // the previous lag before any frame
inline constexpr int SBL_MAX_FRAME_LENGTH = 480;
inline constexpr int SBL_MAX_SUBFR_LENGTH = 120;
inline constexpr int SBL_LTP_ORDER = 5;
inline constexpr int SBL_NB_LTP_CBKS = 3;
inline constexpr int SBL_NLSF_MAX_STAGES = 10;
inline constexpr int SBL_NLSF_MSVQ_MAX_SURVIVORS = 16;
inline constexpr int SBL_MAX_PULSES = 18;
inline constexpr int SBL_N_RATE_LEVELS = 10;  // nine levels and the escape model
inline constexpr int SBL_PITCH_EST_NB_CBKS_STAGE2 = 3;
inline constexpr int SBL_PITCH_EST_NB_CBKS_STAGE2_EXT = 11;
inline constexpr int SBL_PITCH_EST_NB_CBKS_STAGE3_MAX = 34;
inline constexpr int SBL_TRANSITION_INT_NUM = 5;
inline constexpr int SBL_TRANSITION_FRAMES_DOWN = 128;
inline constexpr int SBL_TRANSITION_FRAMES_UP = 256;
inline constexpr int SBL_NB_SOS = 3;

// ---- fixed by the bitstream format ----
extern const std::int32_t TargetRate_table_NB[8];
extern const std::int32_t TargetRate_table_MB[8];
extern const std::int32_t TargetRate_table_WB[8];
extern const std::int32_t TargetRate_table_SWB[8];
extern const std::int32_t SNR_table_Q1[8];
extern const std::int16_t SBL_Quantization_Offsets_Q10[2][2];
extern const std::int32_t SBL_max_pulses_table[4];
extern const std::int32_t SBL_SamplingRates_table[4];

// ---- formulas and filter designs ----
extern const std::int32_t SBL_LSFCosTab_FIX_Q12[129];
extern const std::int16_t SBL_Dec_B_HP_8[3], SBL_Dec_A_HP_8[2];
extern const std::int16_t SBL_Dec_B_HP_12[3], SBL_Dec_A_HP_12[2];
extern const std::int16_t SBL_Dec_B_HP_16[3], SBL_Dec_A_HP_16[2];
extern const std::int16_t SBL_Dec_B_HP_24[3], SBL_Dec_A_HP_24[2];
extern const std::int32_t SBL_Transition_LP_B_Q28[SBL_TRANSITION_INT_NUM][3];
extern const std::int32_t SBL_Transition_LP_A_Q28[SBL_TRANSITION_INT_NUM][2];
extern const std::int16_t SBL_SWB_detect_B_HP_Q13[SBL_NB_SOS][3];
extern const std::int16_t SBL_SWB_detect_A_HP_Q13[SBL_NB_SOS][2];
extern const std::uint16_t SBL_SamplingRates_CDF[5];
extern const int SBL_SamplingRates_offset;
extern const std::uint16_t SBL_Seed_CDF[5];
extern const int SBL_Seed_offset;

// ---- trained on speech ----
// One stage of a multi-stage NLSF codebook.
struct SBL_NLSF_CBS {
    int nVectors;
    const std::int16_t* CB_NLSF_Q15;  // nVectors x order
    const std::int16_t* Rates_Q5;     // nVectors
};
struct SBL_NLSF_CB_struct {
    int nStages;
    const SBL_NLSF_CBS* CBStages;
    const std::int32_t* NDeltaMin_Q15;      // order + 1
    const std::uint16_t* const* StartPtr;  // per stage: its CDF
    const int* MiddleIx;                   // per stage: decoder search start
};
extern const SBL_NLSF_CB_struct SBL_NLSF_CB0_10, SBL_NLSF_CB1_10, SBL_NLSF_CB0_16, SBL_NLSF_CB1_16;

extern const std::uint16_t SBL_gain_CDF[2][65];
extern const int SBL_gain_CDF_offset;
extern const std::uint16_t SBL_delta_gain_CDF[46];
extern const int SBL_delta_gain_CDF_offset;
extern const std::uint16_t SBL_type_offset_CDF[5];
extern const int SBL_type_offset_CDF_offset;
extern const std::uint16_t SBL_type_offset_joint_CDF[4][5];
extern const std::uint16_t SBL_NLSF_interpolation_factor_CDF[6];
extern const int SBL_NLSF_interpolation_factor_offset;

extern const std::uint16_t SBL_pitch_lag_NB_CDF[130];
extern const std::uint16_t SBL_pitch_lag_MB_CDF[194];
extern const std::uint16_t SBL_pitch_lag_WB_CDF[258];
extern const std::uint16_t SBL_pitch_lag_SWB_CDF[386];
extern const int SBL_pitch_lag_NB_CDF_offset, SBL_pitch_lag_MB_CDF_offset, SBL_pitch_lag_WB_CDF_offset,
    SBL_pitch_lag_SWB_CDF_offset;
extern const std::uint16_t SBL_pitch_contour_NB_CDF[12];
extern const int SBL_pitch_contour_NB_CDF_offset;
extern const std::uint16_t SBL_pitch_contour_CDF[35];
extern const int SBL_pitch_contour_CDF_offset;
extern const std::int16_t SBL_CB_lags_stage2[4][SBL_PITCH_EST_NB_CBKS_STAGE2_EXT];
extern const std::int16_t SBL_CB_lags_stage3[4][SBL_PITCH_EST_NB_CBKS_STAGE3_MAX];
extern const std::int16_t SBL_Lag_range_stage3[3][4][2];
extern const std::int16_t SBL_cbk_offsets_stage3[3];
extern const std::int16_t SBL_cbk_sizes_stage3[3];

extern const std::uint16_t SBL_LTP_per_index_CDF[4];
extern const int SBL_LTP_per_index_CDF_offset;
extern const int SBL_LTP_vq_sizes[SBL_NB_LTP_CBKS];
extern const std::uint16_t* const SBL_LTP_gain_CDF_ptrs[SBL_NB_LTP_CBKS];
extern const int SBL_LTP_gain_CDF_offsets[SBL_NB_LTP_CBKS];
extern const std::int16_t* const SBL_LTP_gain_BITS_Q6_ptrs[SBL_NB_LTP_CBKS];
extern const std::int16_t* const SBL_LTP_vq_ptrs_Q14[SBL_NB_LTP_CBKS];
extern const std::int32_t SBL_LTP_gain_middle_avg_RD_Q14;
extern const std::uint16_t SBL_LTPscale_CDF[4];
extern const int SBL_LTPscale_offset;
extern const std::int16_t SBL_LTPScales_table_Q14[3];
extern const std::int16_t LTPScaleThresholds_Q15[11];

extern const std::uint16_t SBL_vadflag_CDF[3];
extern const int SBL_vadflag_offset;
extern const std::uint16_t SBL_FrameTermination_CDF[5];
extern const int SBL_FrameTermination_offset;

extern const std::uint16_t SBL_rate_levels_CDF[2][SBL_N_RATE_LEVELS];
extern const int SBL_rate_levels_CDF_offset;
extern const std::int16_t SBL_rate_levels_BITS_Q6[2][SBL_N_RATE_LEVELS - 1];
extern const std::uint16_t SBL_pulses_per_block_CDF[SBL_N_RATE_LEVELS][SBL_MAX_PULSES + 3];
extern const int SBL_pulses_per_block_CDF_offset;
extern const std::int16_t SBL_pulses_per_block_BITS_Q6[SBL_N_RATE_LEVELS - 1][SBL_MAX_PULSES + 2];
extern const std::uint16_t SBL_lsb_CDF[3];
extern const std::uint16_t SBL_sign_CDF[36];

// Where the training stopped: bumped on each retraining, with a hash of the values.
extern const char* const SBL_trained_tables_version;
