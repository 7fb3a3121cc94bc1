#include "codecs/sable/range_coder.h"

#include <cstring>

#include "codecs/sable/sable_fixed_point.h"

namespace {

constexpr uint32_t kInitialRange = 0xFFFF;
constexpr uint16_t kCdfEnd = 0xFFFF;

// Adds one to the bytes already written, from the last backwards while a
// byte wraps from 255 to 0.
void propagateCarry(SBL_range_coder_state* state) {
    for (int32_t i = state->bufferIndex - 1; i >= 0; --i) {
        if (++state->buffer[i] != 0) break;
    }
}

// False (and error −1) when the buffer is full; the state is left as it was.
bool writeTopByte(SBL_range_coder_state* state) {
    if (state->bufferIndex >= state->bufferLength) {
        state->error = SBL_RANGE_ENC_PAYLOAD_TOO_LONG;
        return false;
    }
    state->buffer[state->bufferIndex++] = static_cast<uint8_t>(state->base >> 24);
    state->base <<= 8;
    return true;
}

// The payload byte after the four loaded at initialisation; 0 past its end.
void readNextByte(SBL_range_coder_state* state) {
    state->bufferIndex++;
    const int32_t position = state->bufferIndex + 3;
    state->base <<= 8;
    if (position < state->bufferLength) state->base |= state->buffer[position];
}

// Position of the symbol whose interval holds the code value, searching from
// startIndex; −1 (error −2) when the CDF gives out first.
int32_t findSymbol(const SBL_range_coder_state* state, const uint16_t* cdf, int32_t index,
                   int32_t* errorOut) {
    const uint32_t range = state->range;
    const uint32_t base = state->base;
    if (range * cdf[index] > base) {
        // Step down until the interval's lower end is at or below the code.
        for (;;) {
            if (cdf[index] == 0 || index == 0) {
                *errorOut = SBL_RANGE_DEC_CDF_OUT_OF_RANGE;
                return -1;
            }
            --index;
            if (range * cdf[index] <= base) return index;
        }
    }
    // Step up while the next boundary is still at or below the code.
    for (;;) {
        if (cdf[index] == kCdfEnd) {
            *errorOut = SBL_RANGE_DEC_CDF_OUT_OF_RANGE;
            return -1;
        }
        if (range * cdf[index + 1] > base) return index;
        ++index;
    }
}

}  // namespace

void SBL_range_enc_init(SBL_range_coder_state* state) {
    state->bufferLength = SBL_RANGE_CODER_BUFFER_BYTES;
    state->bufferIndex = 0;
    state->base = 0;
    state->range = kInitialRange;
    state->error = 0;
}

void SBL_range_encoder(SBL_range_coder_state* state, int32_t symbol, const uint16_t* cdf) {
    if (state->error) return;
    const uint32_t low = cdf[symbol];
    const uint32_t high = cdf[symbol + 1];
    const uint32_t oldBase = state->base;
    state->base = oldBase + state->range * low;
    const uint32_t r32 = state->range * (high - low);
    if (state->base < oldBase) propagateCarry(state);

    if (r32 & 0xFF000000u) {
        state->range = r32 >> 16;
    } else if (r32 & 0x00FF0000u) {
        if (!writeTopByte(state)) return;
        state->range = r32 >> 8;
    } else {
        if (!writeTopByte(state)) return;
        if (!writeTopByte(state)) return;
        state->range = r32;
    }
}

void SBL_range_encoder_multi(SBL_range_coder_state* state, const int32_t symbols[],
                             const uint16_t* const cdfs[], int32_t count) {
    for (int32_t k = 0; k < count; ++k) SBL_range_encoder(state, symbols[k], cdfs[k]);
}

void SBL_range_dec_init(SBL_range_coder_state* state, const uint8_t* bytes, int32_t length) {
    // A refused payload still leaves a whole, empty state: what callers read
    // after the error (length checks, the bit count) must not come from the
    // previous packet or from uninitialised memory.
    const bool tooLong = length > SBL_RANGE_CODER_BUFFER_BYTES;
    if (tooLong || length < 0) length = 0;
    if (length > 0) std::memcpy(state->buffer, bytes, static_cast<size_t>(length));
    state->bufferLength = length;
    state->bufferIndex = 0;
    state->base = 0;
    for (int32_t i = 0; i < 4; ++i) {
        state->base = (state->base << 8) | (i < length ? state->buffer[i] : 0u);
    }
    state->range = kInitialRange;
    state->error = tooLong ? SBL_RANGE_DEC_PAYLOAD_TOO_LONG : 0;
}

void SBL_range_decoder(int32_t* symbol, SBL_range_coder_state* state, const uint16_t* cdf,
                       int32_t startIndex) {
    *symbol = 0;
    if (state->error) return;
    int32_t error = 0;
    const int32_t found = findSymbol(state, cdf, startIndex, &error);
    if (found < 0) {
        state->error = error;
        return;
    }
    const uint32_t low = cdf[found];
    const uint32_t high = cdf[found + 1];
    state->base -= state->range * low;
    const uint32_t r32 = state->range * (high - low);

    if (r32 & 0xFF000000u) {
        state->range = r32 >> 16;
    } else if (r32 & 0x00FF0000u) {
        state->range = r32 >> 8;
        if (state->base >> 24) {
            state->error = SBL_RANGE_DEC_NORMALIZATION_FAILED;
            return;
        }
        readNextByte(state);
    } else {
        state->range = r32;
        if (state->base >> 16) {
            state->error = SBL_RANGE_DEC_NORMALIZATION_FAILED;
            return;
        }
        readNextByte(state);
        readNextByte(state);
    }
    if (state->range == 0) {
        state->error = SBL_RANGE_DEC_ZERO_INTERVAL_WIDTH;
        return;
    }
    *symbol = found;
}

void SBL_range_decoder_multi(int32_t symbols[], SBL_range_coder_state* state,
                             const uint16_t* const cdfs[], const int32_t startIndices[],
                             int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        SBL_range_decoder(&symbols[k], state, cdfs[k], startIndices[k]);
    }
}

int32_t SBL_range_coder_get_length(const SBL_range_coder_state* state, int32_t* bytes) {
    const int32_t bits =
        8 * state->bufferIndex + SBL_CLZ32(static_cast<int32_t>(state->range - 1)) - 14;
    *bytes = (bits + 7) >> 3;
    return bits;
}

void SBL_range_enc_wrap_up(SBL_range_coder_state* state) {
    if (state->error) return;
    int32_t byteCount = 0;
    const int32_t bitCount = SBL_range_coder_get_length(state, &byteCount);
    const int32_t bitsToStore = bitCount - 8 * state->bufferIndex;

    // The shortest value inside the interval: round the base up to the
    // precision still needed and cut off the bits below it.
    uint32_t v = state->base >> 8;
    v += 0x00800000u >> (bitsToStore - 1);
    v &= 0xFFFFFFFFu << (24 - bitsToStore);
    if (v & 0x01000000u) propagateCarry(state);

    // A packet that cannot take its last bytes would decode wrongly: report
    // it like any other overflow instead of handing it out.
    const int32_t tailBytes = bitsToStore > 8 ? 2 : 1;
    if (state->bufferIndex + tailBytes > state->bufferLength) {
        state->error = SBL_RANGE_ENC_PAYLOAD_TOO_LONG;
        return;
    }
    state->buffer[state->bufferIndex++] = static_cast<uint8_t>(v >> 16);
    if (tailBytes == 2) state->buffer[state->bufferIndex++] = static_cast<uint8_t>(v >> 8);
    // Pad the last byte's unused bits with ones.
    if (bitCount & 7) {
        state->buffer[byteCount - 1] |= static_cast<uint8_t>(0xFF >> (bitCount & 7));
    }
}

int32_t SBL_range_coder_check_after_decoding(SBL_range_coder_state* state) {
    int32_t byteCount = 0;
    const int32_t bitCount = SBL_range_coder_get_length(state, &byteCount);
    if (state->error) return bitCount;
    if (byteCount - 1 >= state->bufferLength) {
        state->error = SBL_RANGE_DEC_DECODER_CHECK_FAILED;
        return bitCount;
    }
    if (bitCount & 7) {
        const auto mask = static_cast<uint8_t>(0xFF >> (bitCount & 7));
        if ((state->buffer[byteCount - 1] & mask) != mask) {
            state->error = SBL_RANGE_DEC_DECODER_CHECK_FAILED;
        }
    }
    return bitCount;
}
