// The codec's building blocks on the cases their edges are made of:
// numeric helpers, gain quantisation, filters, LPC/NLSF conversions and
// their guards, pulse coding, concealment and the decoder's bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/sable/decoder.h"
#include "codecs/sable/dsp_filters.h"
#include "codecs/sable/encoder.h"
#include "codecs/sable/gain_quant.h"
#include "codecs/sable/lpc_nlsf.h"
#include "codecs/sable/numeric_helpers.h"
#include "codecs/sable/pitch_analysis.h"
#include "codecs/sable/pulse_coding.h"
#include "codecs/sable/sable.h"
#include "codecs/sable/sable_test_support.h"

namespace pv::test::sable {
namespace {

// All-zero autocorrelation: the call must return 0 and write all ten reflection coefficients,
// which the 0x55 fill would expose if any were left untouched.
TEST(SableNumeric, SchurOfZeroEnergyGivesZeros) {
    std::int32_t c[11] = {};
    std::int32_t rc[10];
    std::memset(rc, 0x55, sizeof(rc));
    EXPECT_EQ(SBL_schur64(rc, c, 10), 0);
    for (std::int32_t r : rc) EXPECT_EQ(r, 0);
}

// 480 samples of -32768 square-sum to 480 * 2^30, well past int32, so a shift is required. The
// mantissa must land between 2^28 and 2^30, and scaled back by 2^shift it must be within 1% of the
// exact sum.
TEST(SableNumeric, SumOfSquaresOfFullScaleKeepsBelow30Bits) {
    std::vector<std::int16_t> x(480, -32768);
    std::int32_t e;
    int shift;
    SBL_sum_sqr_shift(&e, &shift, x.data(), 480);
    EXPECT_LT(e, 1 << 30);
    EXPECT_GT(e, 1 << 28);
    EXPECT_NEAR(std::ldexp(double(e), shift), 480.0 * 32768 * 32768, 480.0 * 32768 * 32768 * 0.01);
}

// 1 maps to 0 and INT32_MAX maps to just under 31 * 128, as log2 scaled by 128 would give. Going
// back through log2lin must stay within 2% at each test value.
TEST(SableNumeric, Log2LinAndLin2LogAgree) {
    EXPECT_EQ(SBL_lin2log(1), 0);
    EXPECT_LT(SBL_lin2log(INT32_MAX), 31 * 128);
    EXPECT_GT(SBL_lin2log(INT32_MAX), 31 * 128 - 2);
    // A negative input to log2lin gives 0.
    EXPECT_EQ(SBL_log2lin(-1), 0);
    for (std::int32_t x : {100, 4096, 123456, 1 << 28}) {
        const double back = SBL_log2lin(SBL_lin2log(x));
        EXPECT_NEAR(back / x, 1.0, 0.02) << x;
    }
}

// Every entry is 2^20, so A has rank one and each row of A*x is 2^20 times the sum of x. The
// solver must stay bounded, and the sum of x read in Q16 must be about 1 so that b is reproduced.
TEST(SableNumeric, LdlSolverCopesWithASingularMatrix) {
    std::int32_t A[25] = {};
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) A[i * 5 + j] = 1 << 20;  // rank one
    const std::int32_t b[5] = {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20};
    std::int32_t x[5];
    SBL_solve_LDL_FIX(A, 5, b, x);
    double sum = 0;
    for (std::int32_t v : x) {
        EXPECT_LT(std::abs(v), 1 << 24);
        sum += v;
    }
    EXPECT_NEAR(sum / 65536.0, 1.0, 0.1);  // the solution still reproduces b
}

TEST(SableNumeric, LdlSolverSolvesAWellPosedSystem) {
    // Symmetric tridiagonal matrix in Q16. Its rows sum to 4+1, 1+3+1 and 1+2, which is why b = 5,
    // 5, 3 makes x = 1, 1, 1 the exact answer.
    std::int32_t A[9] = {4 << 16, 1 << 16, 0, 1 << 16, 3 << 16, 1 << 16, 0, 1 << 16, 2 << 16};
    const std::int32_t b[3] = {5 << 16, 5 << 16, 3 << 16};  // x = 1, 1, 1
    std::int32_t x[3];
    SBL_solve_LDL_FIX(A, 3, b, x);
    for (std::int32_t v : x) EXPECT_NEAR(v / 65536.0, 1.0, 0.001);
}

TEST(SableGains, IndicesStayInTheirRanges) {
    // First subframe of a packet: 0..63 and not below previous - 4.
    std::int32_t gains[4] = {1, 1, 1, 1};
    int ind[4];
    int prev = 20;
    // Flag 0 marks the first subframe. Gain 1 falls far below the floor, so the index is clamped
    // to previous minus four: 20 - 4 = 16.
    SBL_gains_quant(ind, gains, &prev, 0);
    EXPECT_EQ(ind[0], 16);
    for (int k = 1; k < 4; k++) EXPECT_EQ(ind[k], 0);  // deltas of -4, stored as 0
    std::int32_t big[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    prev = 0;
    // Flag 1 codes every subframe as a delta. Saturated gains must still yield indices within
    // 0..44, and the gains written back must not exceed log2lin(3967).
    SBL_gains_quant(ind, big, &prev, 1);
    for (int k = 0; k < 4; k++) {
        EXPECT_GE(ind[k], 0);
        EXPECT_LE(ind[k], 44);
        // The quantiser overwrites the input gains with their quantised values, which is what the
        // dequantised gains are compared against below.
        EXPECT_LE(big[k], SBL_log2lin(3967));
    }
    // Dequantisation follows the same indices to the same gains.
    std::int32_t again[4];
    int prev2 = 0;
    SBL_gains_dequant(again, ind, &prev2, 1);
    // Both calls track the same running index, so prev2 must end where the quantiser left prev.
    EXPECT_EQ(prev2, prev);
    for (int k = 0; k < 4; k++) EXPECT_EQ(again[k], big[k]);
}

TEST(SableFilters, BiquadOfSilenceGivesOne) {
    std::vector<std::int16_t> in(40, 0), out(40, 99);
    std::int32_t S[2] = {};
    // The 99 fill shows that every output is written. The test pins the result for silence through
    // the decoder's 8 kHz high-pass at 1, not 0.
    SBL_biquad(in.data(), SBL_Dec_B_HP_8, SBL_Dec_A_HP_8, S, out.data(), 40);
    for (std::int16_t v : out) EXPECT_EQ(v, 1);
}

TEST(SableFilters, FullSineWindowRisesAndFalls) {
    std::vector<std::int16_t> ones(120, 16384), w(120);
    // A constant 16384 windowed from offset 0 over 120 samples must start and end small and come
    // close to full scale in the middle.
    SBL_apply_sine_window(w.data(), ones.data(), 0, 120);
    EXPECT_LT(w[0], 1000);
    EXPECT_LT(w[119], 1500);
    EXPECT_GT(w[60], 16000);
}

// The stage-3 search reads five lags from each contour's offset on; every
// one must come from the subframe's lag range, never from memory it left
// unwritten (the stack is scribbled before each call to show it).
TEST(SablePitch, Stage3ValuesAreThoseOfEachContoursLags) {
    // With 16 samples per ms, a subframe is 80 samples and the stage-3 lags start at 150.
    constexpr int kRate = 16, kSubframe = 5 * kRate, kStartLag = 150;
    std::vector<std::int16_t> signal(40 * kRate);
    std::uint32_t seed = 1;
    // Fixed pseudo-random values in -1000..1000 from a linear congruential generator, reproducible
    // on every run.
    for (auto& v : signal) v = static_cast<std::int16_t>(((seed = seed * 1103515245 + 12345) >> 16) % 2001 - 1000);
    for (int complexity = 0; complexity < 3; complexity++) {
        SBL_stage3_values cross, energy;
        scribbleStack(0x5A);
        SBL_FIX_P_Ana_calc_corr_st3(cross, signal.data(), kStartLag, kSubframe, complexity);
        scribbleStack(0xA5);
        SBL_FIX_P_Ana_calc_energy_st3(energy, signal.data(), kStartLag, kSubframe, complexity);
        for (int k = 0; k < SBL_NB_SUBFR; k++) {
            // Subframe k's target begins four subframes in, at (4 + k) * 80, with history behind
            // it for the basis vectors that start kStartLag + offset earlier.
            const std::int16_t* target = &signal[(4 + k) * kSubframe];
            const int lo = SBL_Lag_range_stage3[complexity][k][0], hi = SBL_Lag_range_stage3[complexity][k][1];
            EXPECT_LE(hi - lo + 1, SBL_PITCH_EST_STAGE3_MAX_LAG_RANGE);
            for (int i = SBL_cbk_offsets_stage3[complexity];
                 i < SBL_cbk_offsets_stage3[complexity] + SBL_cbk_sizes_stage3[complexity]; i++) {
                for (int j = 0; j < SBL_PITCH_EST_STAGE3_LAGS; j++) {
                    // Value j of contour i is read at the contour's lag for subframe k plus j. The
                    // asserts keep that within the subframe's stage-3 lag range before the stored
                    // values are checked.
                    const int offset = SBL_CB_lags_stage3[k][i] + j;
                    ASSERT_GE(offset, lo);
                    ASSERT_LE(offset, hi) << "complexity " << complexity << " subframe " << k << " contour " << i;
                    const std::int16_t* basis = target - (kStartLag + offset);
                    // The expected values are recomputed directly: the cross-correlation of target
                    // and basis, and the energy of the basis.
                    EXPECT_EQ(cross[k][i][j], SBL_inner_prod_aligned(target, basis, kSubframe));
                    EXPECT_EQ(energy[k][i][j], SBL_inner_prod_aligned(basis, basis, kSubframe));
                }
            }
        }
    }
}

TEST(SableNlsf, UnstableVectorsBecomeStablePredictorsOrZeros) {
    for (int order : {10, 16}) {
        // Crowded frequencies: the raw predictor rings almost forever.
        std::int32_t nlsf[16];
        // NLSFs only two apart starting at 10000. The stable conversion must yield all zeros or a
        // predictor for which the inverse prediction gain call returns 0.
        for (int i = 0; i < order; i++) nlsf[i] = 10000 + i * 2;
        std::int16_t a[16];
        SBL_NLSF2A_stable(a, nlsf, order);
        std::int32_t inv;
        bool zeros = true;
        for (int i = 0; i < order; i++) zeros &= a[i] == 0;
        EXPECT_TRUE(zeros || SBL_LPC_inverse_pred_gain(&inv, a, order) == 0) << order;
    }
}

TEST(SableNlsf, ConversionsRoundTrip) {
    for (int order : {10, 16}) {
        std::int32_t nlsf[16];
        // Evenly spread with a wobble of -300, 0 or +300. For order 10, entry 0 is 32768 / 11 -
        // 300 = 2678.
        for (int i = 0; i < order; i++) nlsf[i] = (i + 1) * 32768 / (order + 1) + ((i % 3) - 1) * 300;
        std::int16_t a_Q12[16];
        SBL_NLSF2A(a_Q12, nlsf, order);
        std::int32_t a_Q16[16];
        // A2NLSF takes Q16 coefficients, so the Q12 ones are shifted left by four.
        for (int i = 0; i < order; i++) a_Q16[i] = a_Q12[i] << 4;
        std::int32_t back[16];
        SBL_A2NLSF(back, a_Q16, order);
        for (int i = 0; i < order; i++) EXPECT_NEAR(back[i], nlsf[i], 40) << order << " " << i;
    }
}

// Whatever the predictor, even one far outside the unit circle, the search
// ends inside the band: found roots, or after its expansions the even spread.
TEST(SableNlsf, RootSearchAlwaysEndsInsideTheBand) {
    unsigned seed = 99;
    for (int trial = 0; trial < 200; trial++) {
        std::int32_t a[16];
        for (int i = 0; i < 16; i++) {
            seed = seed * 1103515245 + 12345;
            // Coefficients uniform over -4..4 in Q16, mostly far from any stable predictor.
            a[i] = static_cast<std::int32_t>((seed >> 8) % (8 << 16)) - (4 << 16);
        }
        std::int32_t nlsf[16];
        SBL_A2NLSF(nlsf, a, 16);
        for (int i = 0; i < 16; i++) {
            EXPECT_GE(nlsf[i], 0);
            EXPECT_LE(nlsf[i], 32767);
        }
    }
}

TEST(SableNlsf, StabiliseKeepsTheMinimumDistances) {
    const std::int32_t delta[11] = {250, 200, 200, 200, 200, 200, 200, 200, 200, 200, 400};
    // Every rule is broken on input: the first value sits below delta[0], one pair descends, there
    // are near-duplicates and a crowd at the top. Afterward each gap must meet its delta and the
    // last value must leave at least delta[10] below 32768.
    std::int32_t nlsf[10] = {100, 90, 5000, 5010, 5020, 30000, 32700, 32760, 32765, 32767};
    SBL_NLSF_stabilize(nlsf, delta, 10);
    EXPECT_GE(nlsf[0], delta[0]);
    for (int i = 1; i < 10; i++) EXPECT_GE(nlsf[i] - nlsf[i - 1], delta[i]) << i;
    EXPECT_LE(nlsf[9], 32768 - delta[10]);
}

// Pulses above what a shell block takes are halved and escaped; the
// decoder rebuilds them exactly, signs included.
TEST(SablePulses, LargePulsesRoundTripThroughEscapes) {
    std::vector<std::int8_t> q(160, 0);
    q[0] = 7;
    q[1] = -6;  // a pair of 13: above 6, needs escapes
    q[20] = 64;
    q[21] = -64;
    q[40] = 1;
    q[159] = -3;
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    // Encoded into a fresh range coder and wrapped up, then decoded from the same buffer and byte
    // count.
    SBL_encode_pulses(&enc, 0, 1, q.data(), 160);
    SBL_range_enc_wrap_up(&enc);
    ASSERT_EQ(enc.error, 0);
    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, enc.buffer, enc.bufferIndex);
    // Filled with 99 so that any position the decoder leaves unwritten fails the comparison.
    std::vector<int> out(160, 99);
    int level = -1;
    SBL_decode_pulses(&dec, out.data(), &level, 0, 1, 160);
    ASSERT_EQ(dec.error, 0);
    for (int i = 0; i < 160; i++) EXPECT_EQ(out[i], q[i]) << i;
}

// Decoder bookkeeping on real packets.

std::vector<std::vector<std::uint8_t>> speechPackets(int rate, const char* fixture) {
    CodecPair codec;
    EncoderSettings s;
    s.rate = s.maxInternalRate = rate;
    // 12 kbit/s at 8 kHz and 24 kbit/s otherwise, with all other settings at their defaults.
    s.bitRate = rate == 8000 ? 12000 : 24000;
    return encodeSignal(codec.encoder(), s, loadSpeech(fixture));
}

TEST(SableDecoder, ARateIndexInThePacketSwitchesAndClearsTheSynthesis) {
    const auto p8 = speechPackets(8000, "speech_kal_8k.wav");
    CodecPair codec;
    auto* dec = static_cast<SBL_decoder_state*>(codec.decoder());
    // A freshly initialised decoder reports 24 kHz before it has seen any packet.
    EXPECT_EQ(dec->fs_kHz, 24);
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = 8000;
    std::int16_t pcm[960];
    std::int16_t n;
    for (int i = 0; i < 40; i++)
        SBL_SDK_Decode(dec, &dc, 0, p8[i].data(), static_cast<int>(p8[i].size()), pcm, &n);
    // Forty packets of an 8 kHz stream must move the decoder to 8 kHz with LPC order 10.
    EXPECT_EQ(dec->fs_kHz, 8);
    EXPECT_EQ(dec->LPC_order, 10);
    // Setting 12 kHz directly must give 240-sample (20 ms) frames, mark the next frame as the
    // first after reset, and zero the LPC state and previous NLSFs.
    SBL_decoder_set_fs(dec, 12);
    EXPECT_EQ(dec->frame_length, 240);
    EXPECT_EQ(dec->first_frame_after_reset, 1);
    for (int i = 0; i < SBL_MAX_ORDER; i++) {
        EXPECT_EQ(dec->sLPC_Q14[i], 0);
        EXPECT_EQ(dec->prevNLSF_Q15[i], 0);
    }
}

TEST(SableDecoder, UnvoicedFramesCarryNoPitchAndForcedInterpolationAfterReset) {
    const auto p8 = speechPackets(8000, "speech_kal_8k.wav");
    CodecPair codec;
    auto* dec = static_cast<SBL_decoder_state*>(codec.decoder());
    int unvoiced = 0;
    for (std::size_t i = 0; i < p8.size(); i++) {
        // Parses each packet from its start by pointing the range decoder at it and zeroing the
        // frame count, bypassing SBL_SDK_Decode.
        SBL_range_dec_init(&dec->sRC, p8[i].data(), static_cast<int>(p8[i].size()));
        dec->nFramesDecoded = 0;
        const bool afterReset = dec->first_frame_after_reset;
        SBL_decoder_control ctrl;
        // The 0x55 fill shows that unvoiced frames actively write zero lags and taps rather than
        // leave them alone.
        std::memset(&ctrl, 0x55, sizeof(ctrl));
        int q[480];
        SBL_decode_parameters(dec, &ctrl, q, 1);
        ASSERT_EQ(dec->sRC.error, 0);
        if (afterReset) {
            EXPECT_EQ(ctrl.NLSFInterpCoef_Q2, 4);
        }
        // Cleared here, so the interpolation check applies only to the first packet after init.
        dec->first_frame_after_reset = 0;
        // sigtype 1 is treated as unvoiced here. Such frames must carry four zero lags and all 20
        // LTP taps at zero.
        if (ctrl.sigtype == 1) {
            unvoiced++;
            for (int k = 0; k < 4; k++) EXPECT_EQ(ctrl.pitchL[k], 0);
            for (int k = 0; k < 20; k++) EXPECT_EQ(ctrl.LTPCoef_Q14[k], 0);
        }
    }
    EXPECT_GT(unvoiced, 10);
}

// While frames are lost, comfort noise draws its excitation from the first
// 128 values of its buffer at 8 kHz (160-sample frames) and the first 256 at
// 16 kHz, never from further on.
TEST(SableDecoder, ComfortNoiseDrawsOnlyFromTheMaskedExcitation) {
    for (int rate : {8, 16}) {
        const int drawn = rate == 8 ? 128 : 256;
        for (bool insideTheMask : {false, true}) {
            CodecPair codec;
            auto* dec = static_cast<SBL_decoder_state*>(codec.decoder());
            SBL_decoder_set_fs(dec, rate);
            SBL_decoder_control ctrl{};
            std::vector<std::int16_t> frame(dec->frame_length, 0);
            dec->vadFlag = 1;
            SBL_CNG(dec, &ctrl, frame.data(), dec->frame_length);  // takes up the rate
            // Excitation only in the upper half of what may be drawn, or only past it.
            for (int i = 0; i < SBL_MAX_FRAME_LENGTH; i++) {
                const bool filled = insideTheMask ? (i >= drawn / 2 && i < drawn) : i >= drawn;
                dec->sCNG.CNG_exc_buf_Q10[i] = filled ? 2000 << 10 : 0;
            }
            // A unit smoothed gain in Q16 and one lost frame make the second call produce noise.
            dec->sCNG.CNG_smth_Gain_Q16 = 1 << 16;
            dec->lossCnt = 1;
            SBL_CNG(dec, &ctrl, frame.data(), dec->frame_length);
            bool silent = true;
            for (std::int16_t v : frame) silent &= v == 0;
            // Excitation that lies only beyond the drawn range must give silence; excitation
            // inside it must give sound.
            EXPECT_EQ(silent, !insideTheMask) << rate << " kHz";
        }
    }
}

TEST(SableConcealment, PitchLagNeverExceedsEighteenMilliseconds) {
    const auto p8 = speechPackets(8000, "speech_kal_8k.wav");
    CodecPair codec;
    auto* dec = static_cast<SBL_decoder_state*>(codec.decoder());
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = 8000;
    std::int16_t pcm[960];
    std::int16_t n;
    for (int i = 0; i < 50; i++) SBL_SDK_Decode(dec, &dc, 0, p8[i].data(), static_cast<int>(p8[i].size()), pcm, &n);
    for (int i = 0; i < 30; i++) {
        SBL_SDK_Decode(dec, &dc, 1, nullptr, 0, pcm, &n);
        // (18 * 8) << 8 is 144 samples in Q8, which is 18 ms at 8 kHz.
        EXPECT_LE(dec->sPLC.pitchL_Q8, (18 * 8) << 8);
    }
}

TEST(SableConcealment, LouderGoodFrameIsFadedInFromTheConcealedLevel) {
    CodecPair codec;
    auto* dec = static_cast<SBL_decoder_state*>(codec.decoder());
    SBL_decoder_set_fs(dec, 8);
    // A quiet concealed frame, then a loud good one.
    std::vector<std::int16_t> quiet(160, 100), loud(160, 8000);
    SBL_decoder_control ctrl{};
    // lossCnt 1 marks the quiet frame as concealed. Setting it back to 0 makes the next call see a
    // good frame.
    dec->lossCnt = 1;
    SBL_PLC_glue_frames(dec, &ctrl, quiet.data(), 160);
    dec->lossCnt = 0;
    SBL_PLC_glue_frames(dec, &ctrl, loud.data(), 160);
    // The loud frame must start near the concealed level, rise without ever falling, and end near
    // its own level of 8000.
    EXPECT_LT(loud[0], 400);
    EXPECT_GT(loud[159], 7500);
    for (int i = 1; i < 160; i++) EXPECT_GE(loud[i], loud[i - 1]);
    // A quieter good frame is left alone.
    std::vector<std::int16_t> louder(160, 9000), soft(160, 50);
    dec->lossCnt = 1;
    SBL_PLC_glue_frames(dec, &ctrl, louder.data(), 160);
    dec->lossCnt = 0;
    SBL_PLC_glue_frames(dec, &ctrl, soft.data(), 160);
    // A good frame quieter than the concealed one keeps every sample at 50.
    for (std::int16_t v : soft) EXPECT_EQ(v, 50);
}

// Encoder analysis across a speech signal.
struct TapLog {
    // LTP scale indices from voiced frames that follow an earlier frame already in the payload
    // buffer; the test expects every one to be 0.
    std::vector<int> scaleIndexOnLaterFrames;
    std::vector<int> taps;
    static void onFrame(void* user, const SBL_encoder_state* e, const SBL_encoder_control* c, const std::int8_t*) {
        auto* log = static_cast<TapLog*>(user);
        if (c->sigtype == 0) {
            if (e->nFramesInPayloadBuf > 0) log->scaleIndexOnLaterFrames.push_back(c->LTP_scaleIndex);
        }
    }
    static void onLtp(void* user, const std::int16_t* b, const std::int32_t*, int) {
        auto* log = static_cast<TapLog*>(user);
        // Records 20 tap values per call so their range can be checked at the end.
        for (int i = 0; i < 20; i++) log->taps.push_back(b[i]);
    }
};

TEST(SableEncoderAnalysis, LtpTapsStayInRangeAndScaleOnlyOnAPacketsFirstFrame) {
    TapLog log;
    // Both callbacks get &log as their user pointer. The tap is installed after init, so it sees
    // every frame of the run.
    const SBL_training_tap tap{&log, nullptr, &TapLog::onLtp, &TapLog::onFrame};
    CodecPair codec;
    auto* enc = static_cast<SBL_encoder_state*>(codec.encoder());
    enc->trainingTap = &tap;
    EncoderSettings s;
    s.packetMs = 60;
    s.loss = 20;
    const auto pcm = loadSpeech("speech_kal_8k.wav");
    SBL_EncoderControl c{};
    c.apiSampleRateHz = c.maxInternalSampleRateHz = 8000;
    // 480 samples at 8 kHz make 60 ms packets, three 160-sample frames each, fed in 160 samples at
    // a time.
    c.packetSamples = 480;
    c.targetBitRate = 12000;
    c.lossPercent = 20;
    c.inBandFecEnabled = 1;
    for (std::size_t pos = 0; pos + 160 <= pcm.size(); pos += 160) {
        std::uint8_t out[2048];
        std::int16_t n = sizeof(out);
        ASSERT_EQ(SBL_SDK_Encode(enc, &c, pcm.data() + pos, 160, out, &n), 0);
    }
    ASSERT_FALSE(log.taps.empty());
    for (int t : log.taps) {
        EXPECT_GE(t, -16000);
        EXPECT_LE(t, 28000);
    }
    ASSERT_FALSE(log.scaleIndexOnLaterFrames.empty());
    for (int i : log.scaleIndexOnLaterFrames) EXPECT_EQ(i, 0);
}

}  // namespace
}  // namespace pv::test::sable
