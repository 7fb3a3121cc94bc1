// Byte-oriented range coder of the SABLE bitstream over 16-bit cumulative
// distribution tables (CDFs). A CDF starts at 0, rises and ends at 0xFFFF;
// symbol s occupies [cdf[s], cdf[s + 1]).
//
// Errors are sticky: once the error field is set every further operation
// does nothing and the decoder returns symbol 0. Callers read the field after
// a frame.
#pragma once

#include <cstdint>

inline constexpr int32_t SBL_RANGE_CODER_BUFFER_BYTES = 1024;

// Error codes of the error field.
inline constexpr int32_t SBL_RANGE_ENC_PAYLOAD_TOO_LONG = -1;  // write beyond the buffer
inline constexpr int32_t SBL_RANGE_DEC_CDF_OUT_OF_RANGE = -2;  // walked off the CDF
inline constexpr int32_t SBL_RANGE_DEC_NORMALIZATION_FAILED = -3;
inline constexpr int32_t SBL_RANGE_DEC_ZERO_INTERVAL_WIDTH = -4;
inline constexpr int32_t SBL_RANGE_DEC_DECODER_CHECK_FAILED = -5;   // length or padding wrong
inline constexpr int32_t SBL_RANGE_DEC_READ_BEYOND_BUFFER = -6;     // set by the frame decoder
inline constexpr int32_t SBL_RANGE_DEC_ILLEGAL_SAMPLING_RATE = -7;  // set by the frame decoder
inline constexpr int32_t SBL_RANGE_DEC_PAYLOAD_TOO_LONG = -8;

struct SBL_range_coder_state {
    int32_t bufferLength;  // capacity (encoder) or payload bytes (decoder)
    int32_t bufferIndex;   // next byte to write or read
    uint32_t base;         // lower end of the interval, or the code value
    uint32_t range;        // width of the interval in units of 2^16
    int32_t error;         // 0 or the first error met
    uint8_t buffer[SBL_RANGE_CODER_BUFFER_BYTES];
};

void SBL_range_enc_init(SBL_range_coder_state* state);
void SBL_range_encoder(SBL_range_coder_state* state, int32_t symbol, const uint16_t* cdf);
// Codes count symbols, each with its own CDF.
void SBL_range_encoder_multi(SBL_range_coder_state* state, const int32_t symbols[],
                             const uint16_t* const cdfs[], int32_t count);
// Flushes the encoder: the packet is then buffer[0 .. bufferIndex − 1].
void SBL_range_enc_wrap_up(SBL_range_coder_state* state);

// Refuses payloads over 1024 bytes (error −8, the state then that of an
// empty payload); copies the payload otherwise.
void SBL_range_dec_init(SBL_range_coder_state* state, const uint8_t* bytes, int32_t length);
// The search in the CDF starts at startIndex (the table's middle entry).
void SBL_range_decoder(int32_t* symbol, SBL_range_coder_state* state, const uint16_t* cdf,
                       int32_t startIndex);
void SBL_range_decoder_multi(int32_t symbols[], SBL_range_coder_state* state,
                             const uint16_t* const cdfs[], const int32_t startIndices[],
                             int32_t count);

// Bits used so far (returned) and the bytes they fill.
int32_t SBL_range_coder_get_length(const SBL_range_coder_state* state, int32_t* bytes);
// After the last symbol of a packet: the length the coder's position implies
// must lie within the payload and the unused bits of its last byte must all
// be 1, else error −5. Returns the bit count.
int32_t SBL_range_coder_check_after_decoding(SBL_range_coder_state* state);
