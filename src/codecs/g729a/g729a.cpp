/*
 * The encoder side high-passes PCM into the speech history, encodes the frame and packs it. The
 * decoder side unpacks, adds the bad-frame flag and the parity result, decodes, post-filters and
 * high-passes into PCM. The packing functions move the 11 parameters to and from 80 bits, most
 * significant bit first.
 */
#include "codecs/g729a/g729a.h"

#include <cassert>
#include <cstring>

#include "codecs/g729a/decoder.h"
#include "codecs/g729a/encoder.h"
#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a_state.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/post_filter.h"

namespace pv {

using namespace g729a;

std::size_t g729a_enc_mem_size() { return sizeof(g729a_enc_state); }

int g729a_enc_init(void* state) {
    if (!state) return 0;
    auto* st = static_cast<g729a_enc_state*>(state);
    Init_Pre_Process(&st->pre);
    Init_Coder_ld8a(st);
    return 1;
}

void g729a_enc_process(void* state, const std::int16_t* pcm, std::uint8_t* frame) {
    auto* st = static_cast<g729a_enc_state*>(state);
    Pre_Process(&st->pre, pcm, st->old_speech + st->new_speech, L_FRAME);
    Word16 prm[PRM_SIZE];
    Coder_ld8a(st, prm);
    prm2bits_ld8k(prm, frame);
}

void g729a_enc_deinit(void* state) {
    if (state) std::memset(state, 0, sizeof(g729a_enc_state));
}

std::size_t g729a_dec_mem_size() { return sizeof(g729a_dec_state); }

int g729a_dec_init(void* state) {
    if (!state) return 0;
    auto* st = static_cast<g729a_dec_state*>(state);
    // synth points M samples into synth_buf, leaving those M zeroed slots in front of the output.
    std::memset(st->synth_buf, 0, M * sizeof(Word16));
    st->synth = M;
    Init_Decod_ld8a(&st->dec);
    Init_Post_Filter(&st->pst);
    Init_Post_Process(&st->post);
    return 1;
}

void g729a_dec_process(void* state, const std::uint8_t* frame, std::int16_t* pcm, int bad_frame) {
    auto* st = static_cast<g729a_dec_state*>(state);
    Word16 parm[PRM_SIZE + 1];
    bits2prm_ld8k(frame, &parm[1]);
    parm[0] = bad_frame ? 1 : 0;
    // parm is shifted by the flag: parm[3] is the first delay code and parm[4] its parity bit,
    // replaced by 0 for a match and 1 otherwise.
    parm[4] = Check_Parity_Pitch(parm[3], parm[4]);
    Word16 Az_dec[2 * MP1];
    Word16 T2[2];
    Word16* synth = st->synth_buf + st->synth;
    Decod_ld8a(&st->dec, parm, synth, Az_dec, T2);
    Post_Filter(&st->pst, synth, Az_dec, T2);
    Post_Process(&st->post, synth, pcm, L_FRAME);
}

void g729a_dec_deinit(void* state) {
    if (state) std::memset(state, 0, sizeof(g729a_dec_state));
}

// Trace: widths 8, 10, 8 and 1 fill 27 bits; the 13-bit field then puts its top 5 bits in, four
// bytes go out, and its low 8 bits start the next accumulator. After the next 13-bit field flushes
// again, 16 bits remain and the tail loop emits two bytes, ten in all.
void prm2bits_ld8k(const std::int16_t prm[kG729aParameters], std::uint8_t bits[kG729aFrameBytes]) {
    std::uint32_t acc = 0;
    int used = 0;  // bits held in acc
    int out = 0;
    for (int i = 0; i < PRM_SIZE; ++i) {
        const int n = bitsno[i];
        const std::uint32_t value = static_cast<std::uint16_t>(prm[i]);
        assert(n == 32 || value < (1U << n));
        const int room = 32 - used;
        if (n < room) {
            acc = (acc << n) | value;
            used += n;
            continue;
        }
        // Top bits complete the accumulator, the rest start the next one.
        const int rest = n - room;
        // room is 32 only when acc is empty, where acc << 32 would be undefined for a 32-bit
        // value.
        acc = room == 32 ? (value >> rest) : (acc << room) | (value >> rest);
        for (int b = 3; b >= 0; --b) bits[out++] = static_cast<std::uint8_t>(acc >> (8 * b));
        acc = rest ? value & ((1U << rest) - 1) : 0;
        used = rest;
    }
    while (used > 0) {
        bits[out++] = static_cast<std::uint8_t>(acc >> (used - 8));
        used -= 8;
    }
}

void bits2prm_ld8k(const std::uint8_t bits[kG729aFrameBytes], std::int16_t prm[kG729aParameters]) {
    int pos = 0;
    for (int i = 0; i < PRM_SIZE; ++i) {
        int value = 0;
        for (int b = 0; b < bitsno[i]; ++b, ++pos) {
            // Bit pos is bit 7 - pos % 8 of byte pos / 8; e.g. pos 10 is mask 0x20 of byte 1.
            value = (value << 1) | ((bits[pos >> 3] >> (7 - (pos & 7))) & 1);
        }
        prm[i] = static_cast<std::int16_t>(value);
    }
}

}  // namespace pv
