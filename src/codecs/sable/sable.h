// SABLE speech codec: plain functions over state blocks the caller
// allocates. Ask for a size, allocate, initialise, then encode or decode
// 20 ms frames. Nothing is allocated inside and no pointer into caller
// memory is kept between calls. Results: 0 success, negative codes add up
// when several steps fail in one call, so callers test for nonzero.
#pragma once

#include <cstdint>

struct SBL_EncoderControl {
    std::int32_t apiSampleRateHz;          // 8000, 12000, 16000, 24000, 32000, 44100 or 48000
    std::int32_t maxInternalSampleRateHz;  // 8000, 12000, 16000 or 24000
    std::int32_t packetSamples;            // 20..100 ms at the API rate, in 20 ms steps
    std::int32_t targetBitRate;            // bit/s during active speech
    std::int32_t lossPercent;              // 0..100
    std::int32_t complexityMode;           // 0, 1 or 2
    std::int32_t inBandFecEnabled;         // 0 or 1
    std::int32_t dtxEnabled;               // 0 or 1
};

struct SBL_DecoderControl {
    std::int32_t apiSampleRateHz;    // in: output rate, 8000..48000
    std::int32_t frameSamples;       // out: samples of the last frame at the internal rate
    std::int32_t framesInPacket;     // out: frames of the last packet decoded to its end
    std::int32_t moreFramesPending;  // out: 1 while the packet holds further frames
    std::int32_t fecOffset;          // out: packets between a frame and its redundant copy (0..2)
};

enum SBL_Result : std::int32_t {
    SBL_NO_ERROR = 0,
    SBL_ENC_INPUT_INVALID_NO_OF_SAMPLES = -1,
    SBL_ENC_FS_NOT_SUPPORTED = -2,
    SBL_ENC_PACKET_SIZE_NOT_SUPPORTED = -3,
    SBL_ENC_PAYLOAD_BUF_TOO_SHORT = -4,
    SBL_ENC_INVALID_LOSS_RATE = -5,
    SBL_ENC_INVALID_COMPLEXITY_SETTING = -6,
    SBL_ENC_INVALID_INBAND_FEC_SETTING = -7,
    SBL_ENC_INVALID_DTX_SETTING = -8,
    SBL_ENC_INTERNAL_ERROR = -9,
    SBL_DEC_INVALID_SAMPLING_FREQUENCY = -10,
    SBL_DEC_PAYLOAD_TOO_LARGE = -11,
    SBL_DEC_PAYLOAD_ERROR = -12,
};

inline constexpr int SBL_MAX_BYTES_PER_FRAME = 1024;
inline constexpr int SBL_MAX_FRAMES_PER_PACKET = 5;
inline constexpr int SBL_MAX_API_FRAME_SAMPLES = 960;  // 20 ms at 48 kHz

std::int32_t SBL_SDK_Get_Encoder_Size(std::int32_t* encSizeBytes);
std::int32_t SBL_SDK_InitEncoder(void* encState, SBL_EncoderControl* encStatus);
std::int32_t SBL_SDK_QueryEncoder(const void* encState, SBL_EncoderControl* encStatus);
// nBytesOut: in, the payload capacity; out, the bytes of the packet finished in this call (or 0).
std::int32_t SBL_SDK_Encode(void* encState, const SBL_EncoderControl* encControl, const std::int16_t* samplesIn,
                            std::int32_t nSamplesIn, std::uint8_t* outData, std::int16_t* nBytesOut);

std::int32_t SBL_SDK_Get_Decoder_Size(std::int32_t* decSizeBytes);
std::int32_t SBL_SDK_InitDecoder(void* decState);
// lostFlag 1 conceals a frame; samplesOut must hold the larger of the
// internal and the output frame.
std::int32_t SBL_SDK_Decode(void* decState, SBL_DecoderControl* decControl, std::int32_t lostFlag,
                            const std::uint8_t* inData, std::int32_t nBytesIn, std::int16_t* samplesOut,
                            std::int16_t* nSamplesOut);
// Copies the redundant copy of the packet lost_offset packets before inData (1 or 2), or writes 0 bytes.
void SBL_SDK_search_for_LBRR(const std::uint8_t* inData, std::int32_t nBytesIn, std::int32_t lost_offset,
                             std::uint8_t* LBRRData, std::int16_t* nLBRRBytes);
