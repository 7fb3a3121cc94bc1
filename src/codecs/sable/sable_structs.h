// State records of the SABLE encoder and decoder and the per-frame control
// records their stages pass along. Only values and pointers to constant
// tables: a state block can be freed without any call into the codec.
#pragma once

#include <cstdint>

#include "dsp_filters.h"
#include "range_coder.h"
#include "resampler.h"
#include "sable.h"
#include "sable_tables.h"
#include "vad.h"

inline constexpr int SBL_LA_SHAPE_MS = 5;
inline constexpr int SBL_LA_PITCH_MS = 3;
// Millisecond lengths become sample counts by multiplying by a rate in kHz, so this is the
// look-ahead at the highest internal rate; at 16 kHz, for example, 5 ms would be 80 samples.
inline constexpr int SBL_LA_SHAPE_MAX = SBL_LA_SHAPE_MS * SBL_MAX_FS_KHZ;
// The 36 ms window scaled the same way, which bounds any buffer sized for it at the highest rate.
inline constexpr int SBL_FIND_PITCH_LPC_WIN_MAX = 36 * SBL_MAX_FS_KHZ;
inline constexpr int SBL_MAX_DEL_DEC_STATES = 4;
inline constexpr int SBL_DECISION_DELAY = 32;
inline constexpr int SBL_HARM_SHAPE_FIR_TAPS = 3;
inline constexpr int SBL_LTP_BUF_LENGTH = 512;
// Because SBL_LTP_BUF_LENGTH is a power of two, index & SBL_LTP_MASK equals index modulo 512, so
// 513 & 511 gives 1 without a division.
inline constexpr int SBL_LTP_MASK = SBL_LTP_BUF_LENGTH - 1;
inline constexpr int SBL_NSQ_LPC_BUF_LENGTH = 16;
inline constexpr int SBL_VOICE_ACTIVITY = 0;
inline constexpr int SBL_SIG_TYPE_VOICED = 0;
inline constexpr int SBL_SIG_TYPE_UNVOICED = 1;
inline constexpr int SBL_NO_LBRR_THRES = 10;
// Sizes LBRR_buffer below; it matches the one or two packets back that SBL_SDK_search_for_LBRR
// accepts and the 0..2 range of fecOffset.
inline constexpr int SBL_MAX_LBRR_DELAY = 2;

// Noise-shaping quantiser state.
struct SBL_nsq_state {
    // Room for two frames at the largest frame length.
    std::int16_t xq[2 * SBL_MAX_FRAME_LENGTH];
    std::int32_t sLTP_shp_Q10[2 * SBL_MAX_FRAME_LENGTH];
    // One subframe of values plus SBL_NSQ_LPC_BUF_LENGTH (16) words ahead of it.
    std::int32_t sLPC_Q14[SBL_MAX_SUBFR_LENGTH + SBL_NSQ_LPC_BUF_LENGTH];
    std::int32_t sAR2_Q14[SBL_MAX_ORDER];
    std::int32_t sLF_AR_shp_Q12;
    std::int32_t lagPrev;
    std::int32_t sLTP_buf_idx;
    std::int32_t sLTP_shp_buf_idx;
    std::int32_t rand_seed;
    std::int32_t prev_inv_gain_Q16;
    std::int32_t rewhite_flag;
};

// One redundant payload of at most SBL_MAX_BYTES_PER_FRAME (1024) bytes, of which the first nBytes
// are used; these inline arrays are part of the size SBL_SDK_Get_Encoder_Size reports.
struct SBL_LBRR_entry {
    std::uint8_t payload[SBL_MAX_BYTES_PER_FRAME];
    std::int32_t nBytes;
    std::int32_t usage;  // 0 none, 1 add to the next packet
};

struct SBL_shape_state {
    std::int32_t LastGainIndex;
    std::int32_t HarmBoost_smth_Q16;
    std::int32_t HarmShapeGain_smth_Q16;
    std::int32_t Tilt_smth_Q16;
};

struct SBL_prefilter_state {
    // Sized SBL_LTP_BUF_LENGTH, so SBL_LTP_MASK can wrap an index into it together with
    // sLTP_shp_buf_idx.
    std::int16_t sLTP_shp[SBL_LTP_BUF_LENGTH];
    std::int32_t sAR_shp[SBL_MAX_ORDER + 1];
    std::int32_t sLTP_shp_buf_idx;
    std::int32_t sLF_AR_shp_Q12;
    std::int32_t sLF_MA_shp_Q12;
    std::int32_t sHarmHP;
    std::int32_t lagPrev;
};

struct SBL_detect_SWB_state {
    // Two state words for each of SBL_NB_SOS filter sections.
    std::int32_t S_HP_8_kHz[SBL_NB_SOS][2];
    std::int32_t ConsecSmplsAboveThres;
    std::int32_t ActiveSpeech_ms;
    std::int32_t SWB_detected;
    std::int32_t WB_detected;
};

struct SBL_encoder_state;
struct SBL_encoder_control;

// Observation points for the table-training tool (tools/sable): what the
// analysis produced before quantisation, and each coded frame. Null in
// normal use; the codec never writes through it.
struct SBL_training_tap {
    // Handed back as the first argument of every callback, so the tool can reach its own data
    // without globals.
    void* user;
    void (*nlsf)(void* user, int sigtype, int order, const std::int32_t* NLSF_Q15, const std::int32_t* W_Q6,
                 std::int32_t mu_Q15);
    void (*ltp)(void* user, const std::int16_t* b_Q14, const std::int32_t* W_Q18, int mu_Q8);
    void (*frame)(void* user, const SBL_encoder_state* psEnc, const SBL_encoder_control* ctrl, const std::int8_t* q);
};
using SBL_NSQ_fn = void (*)(const SBL_encoder_state*, SBL_encoder_control*, SBL_nsq_state*, const std::int16_t*,
                            std::int8_t*, int, const std::int16_t (*)[SBL_MAX_ORDER], const std::int16_t*,
                            const std::int16_t*, const int*, const int*, const std::int32_t*, const std::int32_t*,
                            int, int);

struct SBL_encoder_state {
    // Two range coder states, kept apart so building the redundant payload does not change the
    // main coder's position.
    SBL_range_coder_state sRC;
    SBL_range_coder_state sRC_LBRR;
    // A separate quantiser state for the redundant encoding, so its history never mixes with the
    // main quantiser's.
    SBL_nsq_state sNSQ;
    SBL_nsq_state sNSQ_LBRR;
    std::int32_t In_HP_State[2];
    SBL_LP_state sLP;
    SBL_VAD_state sVAD;
    SBL_detect_SWB_state sSWBdetect;
    // Held by value like every other member, so the state block stays self-contained; one
    // resampler state serves one stream throughout.
    SBL_resampler_state resampler_state;
    SBL_shape_state sShape;
    SBL_prefilter_state sPrefilt;

    std::int32_t LBRRprevLastGainIndex;
    std::int32_t prev_sigtype;
    std::int32_t typeOffsetPrev;
    std::int32_t prevLag;
    std::int32_t prev_lagIndex;
    std::int32_t API_fs_Hz;
    std::int32_t prev_API_fs_Hz;
    std::int32_t maxInternal_fs_kHz;
    std::int32_t fs_kHz;
    std::int32_t fs_kHz_changed;
    std::int32_t frame_length;
    std::int32_t subfr_length;
    std::int32_t la_pitch;
    std::int32_t la_shape;
    std::int32_t min_pitch_lag;
    std::int32_t max_pitch_lag;
    std::int32_t pitch_LPC_win_length;
    std::int32_t TargetRate_bps;
    std::int32_t PacketSize_ms;
    std::int32_t PacketLoss_perc;
    std::int32_t frameCounter;
    std::int32_t Complexity;
    std::int32_t nStatesDelayedDecision;
    std::int32_t useInterpolatedNLSFs;
    std::int32_t shapingLPCOrder;
    std::int32_t predictLPCOrder;
    std::int32_t pitchEstimationComplexity;
    std::int32_t pitchEstimationLPCOrder;
    std::int32_t pitchEstimationThreshold_Q16;
    std::int32_t LTPQuantLowComplexity;
    std::int32_t NLSF_MSVQ_Survivors;
    std::int32_t first_frame_after_reset;
    std::int32_t mu_LTP_Q8;
    std::int32_t inputBufIx;
    // At most one frame at the largest frame length; inputBufIx sits beside it.
    std::int16_t inputBuf[SBL_MAX_FRAME_LENGTH];
    std::int32_t nFramesInPayloadBuf;
    std::int32_t nBytesInPayloadBuf;
    const SBL_NLSF_CB_struct* psNLSF_CB[2];
    // SBL_MAX_LBRR_DELAY (2) entries, with oldest_LBRR_idx naming one of them.
    SBL_LBRR_entry LBRR_buffer[SBL_MAX_LBRR_DELAY];
    std::int32_t oldest_LBRR_idx;
    std::int32_t useInBandFEC;
    std::int32_t LBRR_enabled;
    std::int32_t LBRR_GainIncreases;
    std::int32_t bitrateDiff;
    std::int32_t bitrate_threshold_up;
    std::int32_t bitrate_threshold_down;
    std::int32_t noSpeechCounter;
    std::int32_t useDTX;
    std::int32_t inDTX;
    std::int32_t vadFlag;
    // One signed 8-bit value per sample of a frame, for the main and the redundant encoding alike.
    std::int8_t q[SBL_MAX_FRAME_LENGTH];
    std::int8_t q_LBRR[SBL_MAX_FRAME_LENGTH];

    // Two frames at the largest length plus the shape look-ahead at the highest rate.
    std::int16_t x_buf[2 * SBL_MAX_FRAME_LENGTH + SBL_LA_SHAPE_MAX];
    std::int32_t LTPCorr_Q15;
    std::int32_t SNR_dB_Q7;
    std::int32_t avgGain_Q16;
    std::int32_t BufferedInChannel_ms;
    std::int32_t speech_activity_Q8;
    std::int32_t variable_HP_smth1_Q15;
    std::int32_t variable_HP_smth2_Q15;
    std::int32_t prev_NLSFq_Q15[SBL_MAX_ORDER];
    std::int32_t inBandFEC_SNR_comp_Q8;
    std::int32_t prevLTPredCodGain_Q7;
    std::int32_t HPLTPredCodGain_Q7;
    std::int32_t LTP_scale_Q14_prev;
    // Receives the encoder state as const, so a quantiser changes only the control record, the nsq
    // state and the output buffers it is given.
    SBL_NSQ_fn NoiseShapingQuantizer;
    // Pointer to const; null unless the training tool sets it.
    const SBL_training_tap* trainingTap;
};

struct SBL_encoder_control {
    std::int32_t lagIndex;
    std::int32_t contourIndex;
    std::int32_t PERIndex;
    // The arrays of SBL_NB_SUBFR entries carry one value per subframe of the frame.
    std::int32_t LTPIndex[SBL_NB_SUBFR];
    std::int32_t NLSFIndices[SBL_NLSF_MAX_STAGES];
    // Q2 counts quarters: 4 stands for 1.0 and 2 for 0.5.
    std::int32_t NLSFInterpCoef_Q2;
    std::int32_t GainsIndices[SBL_NB_SUBFR];
    std::int32_t Seed;
    std::int32_t LTP_scaleIndex;
    std::int32_t RateLevelIndex;
    std::int32_t QuantOffsetType;
    std::int32_t sigtype;
    int pitchL[SBL_NB_SUBFR];
    std::int32_t LBRR_usage;

    // Q16 gains: 65536 stands for 1.0, so 32768 halves the signal.
    std::int32_t Gains_Q16[SBL_NB_SUBFR];
    // Two coefficient sets per frame; in Q12, 4096 stands for 1.0.
    std::int16_t PredCoef_Q12[2][SBL_MAX_ORDER];
    std::int16_t LTPCoef_Q14[SBL_LTP_ORDER * SBL_NB_SUBFR];
    std::int32_t LTP_scale_Q14;
    std::int16_t AR1_Q13[SBL_NB_SUBFR * SBL_MAX_ORDER];
    std::int16_t AR2_Q13[SBL_NB_SUBFR * SBL_MAX_ORDER];
    std::int32_t LF_shp_Q14[SBL_NB_SUBFR];
    int GainsPre_Q14[SBL_NB_SUBFR];
    int HarmBoost_Q14[SBL_NB_SUBFR];
    int Tilt_Q14[SBL_NB_SUBFR];
    int HarmShapeGain_Q14[SBL_NB_SUBFR];
    // Q10, so 1024 stands for 1.0.
    int Lambda_Q10;
    int input_quality_Q14;
    int coding_quality_Q14;
    int current_SNR_dB_Q7;
    int sparseness_Q8;
    std::int32_t LTPredCodGain_Q7;
    int input_quality_bands_Q15[SBL_NB_SUBFR];
    int input_tilt_Q15;
    std::int32_t ResNrg[SBL_NB_SUBFR];
    int ResNrgQ[SBL_NB_SUBFR];
};

struct SBL_PLC_struct {
    // A lag in Q8, 256 per sample: 40.5 samples is stored as 10368.
    std::int32_t pitchL_Q8;
    std::int16_t LTPCoef_Q14[SBL_LTP_ORDER];
    std::int16_t prevLPC_Q12[SBL_MAX_ORDER];
    std::int32_t last_frame_lost;
    std::int32_t rand_seed;
    std::int16_t randScale_Q14;
    std::int32_t conc_energy;
    std::int32_t conc_energy_shift;
    std::int16_t prevLTP_scale_Q14;
    std::int32_t prevGain_Q16[SBL_NB_SUBFR];
    std::int32_t fs_kHz;
};

struct SBL_CNG_struct {
    std::int32_t CNG_exc_buf_Q10[SBL_MAX_FRAME_LENGTH];
    std::int32_t CNG_smth_NLSF_Q15[SBL_MAX_ORDER];
    std::int32_t CNG_synth_state[SBL_MAX_ORDER];
    std::int32_t CNG_smth_Gain_Q16;
    std::int32_t rand_seed;
    std::int32_t fs_kHz;
};

struct SBL_decoder_state {
    SBL_range_coder_state sRC;
    std::int32_t prev_inv_gain_Q16;
    std::int32_t sLTP_Q16[2 * SBL_MAX_FRAME_LENGTH];
    std::int32_t sLPC_Q14[SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER];
    std::int32_t exc_Q10[SBL_MAX_FRAME_LENGTH];
    // Room for two frames at the largest frame length.
    std::int16_t outBuf[2 * SBL_MAX_FRAME_LENGTH];
    std::int32_t sLTP_buf_idx;
    std::int32_t lagPrev;
    std::int32_t LastGainIndex;
    std::int32_t typeOffsetPrev;
    std::int32_t HPState[2];
    // Pointers to constant tables only, so freeing the decoder state needs no call into the codec.
    const std::int16_t* HP_A;
    const std::int16_t* HP_B;
    std::int32_t fs_kHz;
    std::int32_t prev_API_sampleRate;
    std::int32_t frame_length;
    std::int32_t subfr_length;
    std::int32_t LPC_order;
    std::int32_t prevNLSF_Q15[SBL_MAX_ORDER];
    std::int32_t first_frame_after_reset;
    // A packet of several frames is decoded across calls; these counters keep its progress between
    // them, in step with framesInPacket and moreFramesPending in SBL_DecoderControl.
    std::int32_t nBytesLeft;
    std::int32_t nFramesDecoded;
    std::int32_t nFramesInPacket;
    std::int32_t moreInternalDecoderFrames;
    std::int32_t FrameTermination;
    SBL_resampler_state resampler_state;
    const SBL_NLSF_CB_struct* psNLSF_CB[2];
    std::int32_t vadFlag;
    std::int32_t no_FEC_counter;
    // SBL_DecoderControl reports fecOffset in the 0..2 range, the same span as SBL_MAX_LBRR_DELAY.
    std::int32_t inband_FEC_offset;
    std::int32_t lossCnt;
    std::int32_t prev_sigtype;
    SBL_PLC_struct sPLC;
    SBL_CNG_struct sCNG;
};

struct SBL_decoder_control {
    int pitchL[SBL_NB_SUBFR];
    std::int32_t Gains_Q16[SBL_NB_SUBFR];
    std::int32_t Seed;
    // Two coefficient sets in Q12, 4096 standing for 1.0, as in SBL_encoder_control.
    std::int16_t PredCoef_Q12[2][SBL_MAX_ORDER];
    std::int16_t LTPCoef_Q14[SBL_LTP_ORDER * SBL_NB_SUBFR];
    std::int32_t LTP_scale_Q14;
    std::int32_t PERIndex;
    std::int32_t RateLevelIndex;
    std::int32_t QuantOffsetType;
    std::int32_t sigtype;
    std::int32_t NLSFInterpCoef_Q2;
};
