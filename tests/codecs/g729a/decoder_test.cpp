// Decoder against encoder, erasure concealment, parity errors, overflow and
// the post-filter on silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/g729a/decoder.h"
#include "codecs/g729a/encoder.h"
#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a.h"
#include "codecs/g729a/g729a_state.h"
#include "codecs/g729a/post_filter.h"
#include "g729a_test_signals.h"

namespace pv::g729a {
namespace {

struct Decoded {
    Word16 synth[L_FRAME];
    Word16 Az[2 * MP1];
    Word16 T[2];
};

// The frame decoder alone, as g729a_dec_process drives it.
Decoded decode_frame(decod_state* st, const std::uint8_t frame[10], bool bfi, bool flip_parity = false) {
    Word16 parm[PRM_SIZE + 1];
    bits2prm_ld8k(frame, &parm[1]);
    parm[0] = bfi ? 1 : 0;
    if (flip_parity) parm[4] = static_cast<Word16>(parm[4] ^ 1);
    parm[4] = Check_Parity_Pitch(parm[3], parm[4]);
    Decoded d;
    Decod_ld8a(st, parm, d.synth, d.Az, d.T);
    return d;
}

class G729aDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        g729a_enc_init(&enc_);
        Init_Decod_ld8a(&dec_);
    }
    // Encodes the next frame of the test signal.
    void encode(const std::int16_t* pcm, std::uint8_t frame[10]) { g729a_enc_process(&enc_, pcm, frame); }

    g729a_enc_state enc_;
    decod_state dec_;
    std::vector<std::int16_t> pcm_ = test_signals::speech_like(8000, 7);
};

// The encoder's own excitation and memories are what the decoder rebuilds
// from the frames: the two stay in step.
TEST_F(G729aDecoder, FollowsTheEncodersLocalSynthesis) {
    for (std::size_t at = 0; at + L_FRAME <= pcm_.size(); at += L_FRAME) {
        std::uint8_t frame[10];
        encode(&pcm_[at], frame);
        decode_frame(&dec_, frame, false);
        ASSERT_EQ(std::memcmp(enc_.old_exc, dec_.old_exc, sizeof enc_.old_exc), 0) << "excitation at " << at;
        ASSERT_EQ(std::memcmp(enc_.lsp_old_q, dec_.lsp_old, sizeof dec_.lsp_old), 0);
        ASSERT_EQ(std::memcmp(enc_.past_qua_en, dec_.past_qua_en, sizeof dec_.past_qua_en), 0);
        ASSERT_EQ(std::memcmp(enc_.freq_prev, dec_.freq_prev, sizeof dec_.freq_prev), 0);
        ASSERT_EQ(enc_.sharp, dec_.sharp);
    }
}

TEST_F(G729aDecoder, ErasedFramesConcealWithDecayingGains) {
    std::uint8_t frame[10];
    for (std::size_t at = 0; at < 40 * L_FRAME; at += L_FRAME) {
        encode(&pcm_[at], frame);
        decode_frame(&dec_, frame, false);
    }
    // A large pitch gain to see the 0.9 decay.
    dec_.gain_pitch = 16000;
    dec_.gain_code = 2000;
    for (int n = 0; n < 70; ++n) {
        const decod_state before = dec_;
        const Decoded d = decode_frame(&dec_, frame, true);
        const Word16 t1 = before.old_T0;
        EXPECT_EQ(d.T[0], t1);
        EXPECT_EQ(d.T[1], std::min<int>(t1 + 1, 143));
        EXPECT_EQ(dec_.old_T0, std::min<int>(t1 + 2, 143));
        EXPECT_EQ(dec_.gain_pitch, mult(mult(before.gain_pitch, 29491), 29491));
        EXPECT_EQ(dec_.gain_code, mult(mult(before.gain_code, 32111), 32111));
        for (Word16 e : dec_.past_qua_en) EXPECT_GE(e, -14336);
        // The spectrum of the last good frame is held.
        EXPECT_EQ(std::memcmp(dec_.prev_lsp, before.prev_lsp, sizeof dec_.prev_lsp), 0);
    }
    EXPECT_EQ(dec_.old_T0, 143);
    EXPECT_EQ(dec_.past_qua_en[0], -14336);
}

TEST_F(G729aDecoder, ParityErrorConcealsOnlyTheFirstDelay) {
    std::uint8_t frame[10];
    for (std::size_t at = 0; at < 30 * L_FRAME; at += L_FRAME) {
        encode(&pcm_[at], frame);
        decode_frame(&dec_, frame, false);
    }
    encode(&pcm_[30 * L_FRAME], frame);
    decod_state good = dec_;
    const Word16 old_T0 = dec_.old_T0;
    const Decoded bad = decode_frame(&dec_, frame, false, true);
    EXPECT_EQ(bad.T[0], old_T0);
    Word16 prm[PRM_SIZE];
    bits2prm_ld8k(frame, prm);
    Word16 T0 = bad.T[0], frac = 0;
    Dec_lag3(prm[7], PIT_MIN, PIT_MAX, 1, &T0, &frac);
    EXPECT_EQ(bad.T[1], T0);
    // Without the error the first delay is the coded one.
    const Decoded ok = decode_frame(&good, frame, false);
    Word16 coded = 0;
    Dec_lag3(prm[2], PIT_MIN, PIT_MAX, 0, &coded, &frac);
    EXPECT_EQ(ok.T[0], coded);
}

// All-zero parameters: the parity bit 0 does not match pitch code 0, so the
// first delay is concealed; the second is code 0 of the window around it
// (one below the window's start); the codebook vectors of index 0 become
// ordered, spaced LSFs.
TEST_F(G729aDecoder, AllZeroParametersDecode) {
    const std::uint8_t zeros[10] = {};
    for (int n = 0; n < 20; ++n) {
        const Word16 old_T0 = dec_.old_T0;
        const Decoded d = decode_frame(&dec_, zeros, false);
        EXPECT_EQ(d.T[0], old_T0) << n;
        EXPECT_EQ(d.T[1], std::min(std::max(old_T0 - 5, int(PIT_MIN)), PIT_MAX - 9) - 1) << n;
        EXPECT_GE(dec_.prev_lsp[0], 40);
        for (int i = 1; i < M; ++i) EXPECT_GE(dec_.prev_lsp[i] - dec_.prev_lsp[i - 1], 321) << i;
        EXPECT_LE(dec_.prev_lsp[M - 1], 25681);
    }
}

TEST_F(G729aDecoder, SynthesisOverflowScalesTheExcitationDown) {
    std::uint8_t frame[10];
    for (std::size_t at = 0; at < 20 * L_FRAME; at += L_FRAME) {
        encode(&pcm_[at], frame);
        decode_frame(&dec_, frame, false);
    }
    encode(&pcm_[20 * L_FRAME], frame);
    for (auto& e : dec_.old_exc) e = 32767;
    for (auto& m : dec_.mem_syn) m = 32767;
    decode_frame(&dec_, frame, false);
    // The history kept from before this frame went through the division by 4.
    for (int i = 0; i < PIT_MAX + L_INTERPOL - L_FRAME; ++i) ASSERT_EQ(dec_.old_exc[i], 32767 >> 2) << i;
}

TEST(G729aPostFilter, SilenceStaysSilentAndClearsTheGain) {
    post_filter_state pst;
    Init_Post_Filter(&pst);
    Word16 synth[M + L_FRAME] = {};
    const Word16 Az[2 * MP1] = {4096, -6680, 3268, 75, 527, -2009, 1398, 443, 1165, -2838, 1437,
                                4096, -6680, 3268, 75, 527, -2009, 1398, 443, 1165, -2838, 1437};
    const Word16 T[2] = {60, 61};
    Post_Filter(&pst, synth + M, Az, T);
    for (Word16 v : synth) EXPECT_EQ(v, 0);
    EXPECT_EQ(pst.past_gain, 0);
}

// Any bytes decode, with or without the bad-frame flag (the sanitizers of
// the test build watch every access).
TEST(G729aRandomFrames, DecodeWithoutFault) {
    std::vector<std::uint8_t> dec(g729a_dec_mem_size());
    g729a_dec_init(dec.data());
    std::mt19937 rng(729);
    for (int n = 0; n < 3000; ++n) {
        std::uint8_t frame[10];
        for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
        std::int16_t out[80];
        g729a_dec_process(dec.data(), frame, out, rng() % 8 == 0);
    }
    const auto* st = reinterpret_cast<const g729a_dec_state*>(dec.data());
    EXPECT_GE(st->dec.old_T0, PIT_MIN);
    EXPECT_LE(st->dec.old_T0, PIT_MAX + 1);
}

}  // namespace
}  // namespace pv::g729a
