// G.729 Annex A speech codec: 80 samples of 16-bit PCM at 8 kHz <-> one
// 10-byte frame. Plain functions over records the caller allocates (of the
// sizes the mem_size functions return, zero-filled); the codec allocates
// nothing, starts no thread and keeps every memory of an instance in its
// record, so records may be used from different threads, one thread each.
//
// The process functions check nothing: the record must have been initialised
// and the buffers must hold 80 samples and 10 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

constexpr int kG729aFrameSamples = 80;
constexpr int kG729aFrameBytes = 10;
constexpr int kG729aParameters = 11;

std::size_t g729a_enc_mem_size();
// 1 when the record was initialised, 0 for a null pointer.
int g729a_enc_init(void* state);
void g729a_enc_process(void* state, const std::int16_t* pcm, std::uint8_t* frame);
// Fills the whole record with zero bytes; nothing for a null pointer.
void g729a_enc_deinit(void* state);

std::size_t g729a_dec_mem_size();
int g729a_dec_init(void* state);
// bad_frame non-zero conceals the frame (its bytes are read but ignored).
void g729a_dec_process(void* state, const std::uint8_t* frame, std::int16_t* pcm, int bad_frame);
void g729a_dec_deinit(void* state);

// The frame layout: the 11 parameters, widths {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7},
// most significant bit first from the top bit of byte 0.
void prm2bits_ld8k(const std::int16_t prm[kG729aParameters], std::uint8_t bits[kG729aFrameBytes]);
void bits2prm_ld8k(const std::uint8_t bits[kG729aFrameBytes], std::int16_t prm[kG729aParameters]);

}  // namespace pv
