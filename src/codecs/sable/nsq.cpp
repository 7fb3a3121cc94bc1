// Single-state noise-shaping quantiser: turns the prefiltered frame into
// excitation pulses while shaping the coding noise, and keeps the quantised
// signal as history, exactly as the decoder will reconstruct it.
#include <cstring>

#include "dsp_filters.h"
#include "encoder_analysis.h"
#include "fixed_point.h"
#include "numeric_helpers.h"
#include "nsq_shared.h"

namespace {

// Together with the pitch lag this sets the least number of past shaping samples that
// SBL_NSQ_scale_histories rescales on a gain change; it rescales the larger of lag plus this
// margin and the samples up to the end of the current subframe.
constexpr int kLagMargin = 5;  // shaping history rescaled past the lag

// Brings the input and all filter states of subframe k to that subframe's gain. The input is
// multiplied by the inverse gain. When the gain differs from the previous subframe, every state is
// multiplied by the ratio that SBL_NSQ_scale_histories returns. It must run after any re-whitening
// of the subframe and before quantizeSubframe.
void scaleStates(SBL_nsq_state* NSQ, const std::int16_t* x, std::int32_t* x_sc_Q10, int length,
                 const std::int16_t* sLTP, std::int32_t* sLTP_Q16, int k, int LTP_scale_Q14,
                 const std::int32_t* Gains_Q16, const int* pitchL, int subfr_length, int sigtype) {
    const std::int32_t inv_gain_Q16 = SBL_NSQ_inverse_gain(Gains_Q16[k]);
    const std::int32_t adj = SBL_NSQ_scale_histories(NSQ, sLTP, sLTP_Q16, k, pitchL[k], LTP_scale_Q14, inv_gain_Q16,
                                                     subfr_length, sigtype == SBL_SIG_TYPE_VOICED);
    // A unity ratio means the states already sit at this subframe's scale.
    if (adj != SBL_NSQ_UNITY_GAIN_Q16) {
        NSQ->sLF_AR_shp_Q12 = SMULWW(adj, NSQ->sLF_AR_shp_Q12);
        for (int i = 0; i < SBL_NSQ_LPC_BUF_LENGTH; i++) NSQ->sLPC_Q14[i] = SMULWW(adj, NSQ->sLPC_Q14[i]);
        for (int i = 0; i < SBL_MAX_ORDER; i++) NSQ->sAR2_Q14[i] = SMULWW(adj, NSQ->sAR2_Q14[i]);
    }
    // int16 times Q16 gives Q16, and the shift by 6 leaves Q10; the product is formed in 64 bits
    // before wrapping. Example: x=1000 with inv_gain 655 (gain 100) gives 655000>>6 = 10234, about
    // 9.99 in Q10.
    for (int i = 0; i < length; i++) x_sc_Q10[i] = wrap32((static_cast<std::int64_t>(x[i]) * inv_gain_Q16) >> 6);
}

// For each sample, predicts from the short-term and long-term histories and corrects by the
// noise-shaping feedback. It quantises the residual to an integer pulse with rate-weighted
// thresholds and rebuilds the output as the decoder would. It then pushes the result into every
// history. Both history indices advance by length.
void quantizeSubframe(SBL_nsq_state* NSQ, int sigtype, const std::int32_t* x_sc_Q10, std::int8_t* q, std::int16_t* xq,
                      std::int32_t* sLTP_Q16, const std::int16_t* a_Q12, const std::int16_t* b_Q14,
                      const std::int16_t* AR_shp_Q13, int lag, std::int32_t HarmShapeFIRPacked_Q14, int Tilt_Q14,
                      std::int32_t LF_shp_Q14, std::int32_t Gain_Q16, int Lambda_Q10, int offset_Q10, int length,
                      int shapingLPCOrder, int predictLPCOrder) {
    // Points at the newest past output; it advances once per sample, so sLPC_Q14 needs room for
    // SBL_NSQ_LPC_BUF_LENGTH plus length entries.
    std::int32_t* psLPC_Q14 = &NSQ->sLPC_Q14[SBL_NSQ_LPC_BUF_LENGTH - 1];
    // Decision thresholds between the levels, moved by half the rate weight.
    const std::int32_t thr1 = -SBL_NSQ_ONE_AND_HALF_Q10 - (Lambda_Q10 >> 1);
    // The rate cost of a level grows with the level plus the offset, so the boundary between -1
    // and 0 also moves with offset times Lambda.
    const std::int32_t thr2 = -SBL_NSQ_HALF_Q10 - (Lambda_Q10 >> 1) + ((offset_Q10 * Lambda_Q10) >> SBL_NSQ_PULSE_Q);
    // Residuals from thr2 up to thr3 become a zero pulse, so the zero zone widens as Lambda grows.
    const std::int32_t thr3 = SBL_NSQ_HALF_Q10 + (Lambda_Q10 >> 1);
    for (int i = 0; i < length; i++) {
        // The sign of the pseudo-random seed decides the dither: a negative seed flips the
        // residual before quantising and the excitation after it.
        NSQ->rand_seed = RAND(NSQ->rand_seed);
        const bool dither = NSQ->rand_seed < 0;

        std::int32_t LPC_pred_Q10 = 0;
        // Q14 history times Q12 coefficients, taken through the top 16 bits, yields the prediction
        // in Q10.
        for (int j = 0; j < predictLPCOrder; j++) LPC_pred_Q10 = SMLAWB(LPC_pred_Q10, psLPC_Q14[-j], a_Q12[j]);

        std::int32_t LTP_pred_Q14 = 0;
        if (sigtype == SBL_SIG_TYPE_VOICED) {
            // Centres the SBL_LTP_ORDER taps on the lag, from lag minus SBL_LTP_ORDER/2 to lag
            // plus SBL_LTP_ORDER/2 samples back, so it reads only written history while lag
            // exceeds SBL_LTP_ORDER/2.
            const std::int32_t* p = &sLTP_Q16[NSQ->sLTP_buf_idx - lag + SBL_LTP_ORDER / 2];
            for (int j = 0; j < SBL_LTP_ORDER; j++) LTP_pred_Q14 = SMLAWB(LTP_pred_Q14, p[-j], b_Q14[j]);
        }

        // Noise-shaping feedback: the state holds past quantisation noise.
        std::int32_t n_AR_Q10 = SBL_NSQ_shaping_feedback(NSQ->sAR2_Q14, psLPC_Q14[0], AR_shp_Q13, shapingLPCOrder);
        // Adds the tilt term driven by the low-frequency AR state.
        n_AR_Q10 = SMLAWB(n_AR_Q10, NSQ->sLF_AR_shp_Q12, Tilt_Q14);

        // LF_shp_Q14 packs two coefficients: the low half weights the previous shaping sample and
        // the high half, through SMLAWT, weights the LF AR state.
        std::int32_t n_LF_Q10 =
            LSHIFT32(SMULWB(NSQ->sLTP_shp_Q10[NSQ->sLTP_shp_buf_idx - 1], LF_shp_Q14), 2);
        n_LF_Q10 = SMLAWT(n_LF_Q10, NSQ->sLF_AR_shp_Q12, LF_shp_Q14);

        std::int32_t n_LTP_Q14 = 0;
        // A zero lag leaves the harmonic shaping out.
        if (lag > 0) {
            // A symmetric three-tap filter: the outer taps s[0] and s[-2] share the low half of
            // the packed gain and the centre s[-1] uses the high half. Q10 times Q14 over 2^16 is
            // Q8, and the shift by 6 returns Q14.
            const std::int32_t* s = &NSQ->sLTP_shp_Q10[NSQ->sLTP_shp_buf_idx - lag + SBL_HARM_SHAPE_FIR_TAPS / 2];
            n_LTP_Q14 = SMULWB(ADD32(s[0], s[-2]), HarmShapeFIRPacked_Q14);
            n_LTP_Q14 = SMLAWT(n_LTP_Q14, s[-1], HarmShapeFIRPacked_Q14);
            n_LTP_Q14 = LSHIFT32(n_LTP_Q14, 6);
        }

        // The residual is the scaled input minus both predictions, with the shaping feedback terms
        // folded in. The LTP part goes from Q14 to Q10 with rounding.
        std::int32_t r_Q10 = SUB32(x_sc_Q10[i], ADD32(RSHIFT_ROUND(SUB32(LTP_pred_Q14, n_LTP_Q14), 4),
                                                      SUB32(SUB32(LPC_pred_Q10, n_AR_Q10), n_LF_Q10)));
        if (dither) r_Q10 = -r_Q10;
        // Removes the offset and clamps the residual to plus or minus SBL_NSQ_MAX_PULSE pulses.
        r_Q10 = LIMIT<std::int32_t>(SUB32(r_Q10, offset_Q10), -(SBL_NSQ_MAX_PULSE << SBL_NSQ_PULSE_Q),
                                    SBL_NSQ_MAX_PULSE << SBL_NSQ_PULSE_Q);

        int qv;
        // With a pulse of 1024 in Q10 and Lambda_Q10=200, a residual of -1637 lies below
        // thr1=-1636. Adding 100 gives -1537, which rounds to level -2.
        if (r_Q10 < thr1) {
            qv = RSHIFT_ROUND(r_Q10 + (Lambda_Q10 >> 1), SBL_NSQ_PULSE_Q);
            r_Q10 = qv << SBL_NSQ_PULSE_Q;
        } else if (r_Q10 < thr2) {
            qv = -1;
            r_Q10 = -SBL_NSQ_ONE_Q10;
        } else if (r_Q10 > thr3) {
            qv = RSHIFT_ROUND(r_Q10 - (Lambda_Q10 >> 1), SBL_NSQ_PULSE_Q);
            r_Q10 = qv << SBL_NSQ_PULSE_Q;
        } else {
            qv = 0;
            r_Q10 = 0;
        }
        q[i] = static_cast<std::int8_t>(qv);

        // Rebuilds the sample as the decoder does: level plus offset, the dither sign undone, then
        // both predictions added. Example: xq_Q10=10240 at gain 100 (Q16 6553600) gives SMULWW
        // 1024000, which rounds down 10 bits to 1000.
        std::int32_t exc_Q10 = ADD32(r_Q10, offset_Q10);
        if (dither) exc_Q10 = -exc_Q10;
        const std::int32_t LPC_exc_Q10 = ADD32(exc_Q10, RSHIFT_ROUND(LTP_pred_Q14, 4));
        const std::int32_t xq_Q10 = ADD32(LPC_exc_Q10, LPC_pred_Q10);
        xq[i] = SAT16(RSHIFT_ROUND(SMULWW(xq_Q10, Gain_Q16), SBL_NSQ_PULSE_Q));

        // Appends the new output to the LPC history in Q14.
        psLPC_Q14++;
        *psLPC_Q14 = LSHIFT32(xq_Q10, 4);
        // The LF AR state is the output minus the AR feedback. The shaping history also removes
        // the LF feedback. The LTP history keeps the excitation without the LPC part, in Q16.
        const std::int32_t sLF_AR = SUB32(xq_Q10, n_AR_Q10);
        NSQ->sLF_AR_shp_Q12 = LSHIFT32(sLF_AR, 2);
        NSQ->sLTP_shp_Q10[NSQ->sLTP_shp_buf_idx] = SUB32(sLF_AR, n_LF_Q10);
        sLTP_Q16[NSQ->sLTP_buf_idx] = LSHIFT32(LPC_exc_Q10, 6);
        NSQ->sLTP_shp_buf_idx++;
        NSQ->sLTP_buf_idx++;
        // Adding the pulse ties the next dither values to the coded pulses.
        NSQ->rand_seed = ADD32(NSQ->rand_seed, q[i]);
    }
    // Moves the newest SBL_NSQ_LPC_BUF_LENGTH outputs to the front, so the next subframe again
    // starts at the buffer's last history slot.
    std::memcpy(NSQ->sLPC_Q14, &NSQ->sLPC_Q14[length], SBL_NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
}

}  // namespace

std::int32_t SBL_NSQ_inverse_gain(std::int32_t gain_Q16) {
    // Computes about 2^32/gain, which is 1/gain in Q16. Example: gain_Q16 6553600 gives
    // INT32_MAX/3276800 = 655. Gains below about 2.0 hit the INT16_MAX cap, and gains of 1 or less
    // divide by 1.
    return MIN<std::int32_t>(INT32_MAX / MAX(gain_Q16 >> 1, 1), INT16_MAX);
}

// After a re-whitening, it turns the int16 residual into Q16 history at the inverse gain. When the
// inverse gain changed, it rescales the shared shaping history, and the LTP history too when
// voiced and not re-whitened. It returns the ratio for callers' own states. It always records the
// new inverse gain.
std::int32_t SBL_NSQ_scale_histories(SBL_nsq_state* NSQ, const std::int16_t* sLTP, std::int32_t* sLTP_Q16, int k,
                                     int lag, int LTP_scale_Q14, std::int32_t inv_gain_Q16, int subfr_length,
                                     int voiced) {
    if (NSQ->rewhite_flag) {
        std::int32_t inv_gain_Q32 = LSHIFT32(inv_gain_Q16, 16);
        // On the first subframe, LTP_scale_Q14 enters too: Q32 times Q14 through SMULWB gives Q30,
        // and the shift by 2 restores Q32.
        if (k == 0) inv_gain_Q32 = LSHIFT32(SMULWB(inv_gain_Q32, LTP_scale_Q14), 2);
        // Covers lag plus SBL_LTP_ORDER/2 samples back, all that the LTP taps can read.
        for (int i = NSQ->sLTP_buf_idx - lag - SBL_LTP_ORDER / 2; i < NSQ->sLTP_buf_idx; i++)
            sLTP_Q16[i] = SMULWB(inv_gain_Q32, sLTP[i]);
    }
    std::int32_t adj = SBL_NSQ_UNITY_GAIN_Q16;
    if (inv_gain_Q16 != NSQ->prev_inv_gain_Q16) {
        // Ratio new over previous in Q16. Example: 1310 over 655 gives 131072, that is 2.0.
        adj = DIV32_varQ(inv_gain_Q16, NSQ->prev_inv_gain_Q16, 16);
        const int n = MAX((k + 1) * subfr_length, lag + kLagMargin);
        for (int i = NSQ->sLTP_shp_buf_idx - n; i < NSQ->sLTP_shp_buf_idx; i++)
            if (i >= 0) NSQ->sLTP_shp_Q10[i] = SMULWW(adj, NSQ->sLTP_shp_Q10[i]);
        // A fresh re-whitening already used the new gain, so its LTP history is not rescaled
        // again.
        if (voiced && NSQ->rewhite_flag == 0)
            for (int i = NSQ->sLTP_buf_idx - lag - SBL_LTP_ORDER / 2; i < NSQ->sLTP_buf_idx; i++)
                sLTP_Q16[i] = SMULWW(adj, sLTP_Q16[i]);
    }
    NSQ->prev_inv_gain_Q16 = inv_gain_Q16;
    return adj;
}

// Pushes the newest output into the shaping delay line while it sums the AR shaping filter. Each
// entry moves one place per call. The order must be even and at least 2. Q14 times Q13 over 2^16
// is Q11, so the final shift gives Q10.
std::int32_t SBL_NSQ_shaping_feedback(std::int32_t* sAR2_Q14, std::int32_t newest_Q14, const std::int16_t* AR_shp_Q13,
                                      int order) {
    // The state shifts by one while the pairs are accumulated (order is even).
    std::int32_t n_AR_Q10 = 0;
    std::int32_t tmp2 = newest_Q14;
    std::int32_t tmp1 = sAR2_Q14[0];
    sAR2_Q14[0] = tmp2;
    n_AR_Q10 = SMLAWB(n_AR_Q10, tmp2, AR_shp_Q13[0]);
    for (int j = 2; j < order; j += 2) {
        tmp2 = sAR2_Q14[j - 1];
        sAR2_Q14[j - 1] = tmp1;
        n_AR_Q10 = SMLAWB(n_AR_Q10, tmp1, AR_shp_Q13[j - 1]);
        tmp1 = sAR2_Q14[j];
        sAR2_Q14[j] = tmp2;
        n_AR_Q10 = SMLAWB(n_AR_Q10, tmp2, AR_shp_Q13[j]);
    }
    sAR2_Q14[order - 1] = tmp1;
    n_AR_Q10 = SMLAWB(n_AR_Q10, tmp1, AR_shp_Q13[order - 1]);
    return n_AR_Q10 >> 1;
}

std::int32_t SBL_NSQ_harmonic_fir(int HarmShapeGain_Q14) {
    // Packs Gain/2 into the high half as the centre tap and Gain/4 into the low half as the outer
    // taps. Example: 16384 (1.0) gives taps 0.25, 0.5 and 0.25.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(HarmShapeGain_Q14 >> 1) << 16) |
                                     static_cast<std::uint16_t>(HarmShapeGain_Q14 >> 2));
}

// Runs the past output xq through the current LPC (MA) filter to make an LTP residual in sLTP. It
// starts lag+order+SBL_LTP_ORDER/2 samples before the frame end, clamped into range. It then marks
// the subframe as re-whitened and resets the LTP index to the frame boundary.
void SBL_NSQ_rewhiten(SBL_nsq_state* NSQ, std::int16_t* sLTP, const std::int16_t* A_Q12, int lag, int k,
                      int frame_length, int subfr_length, int order) {
    int start = frame_length - lag - order - SBL_LTP_ORDER / 2;
    start = LIMIT(start, 0, frame_length - order);
    std::int32_t state[SBL_MAX_ORDER] = {};
    SBL_MA_Prediction(&NSQ->xq[start + k * subfr_length], A_Q12, state, sLTP + start, frame_length - start, order);
    NSQ->rewhite_flag = 1;
    NSQ->sLTP_buf_idx = frame_length;
}

// Codes the frame's four subframes in order: coefficient choice, voiced re-whitening, state
// scaling, quantisation. It then shifts the output and shaping histories back by one frame, so the
// first half holds history for the next call.
void SBL_NSQ(const SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_nsq_state* NSQ, const std::int16_t* x,
             std::int8_t* q, int LSFInterpFactor_Q2, const std::int16_t PredCoef_Q12[][SBL_MAX_ORDER],
             const std::int16_t* LTPCoef_Q14, const std::int16_t* AR2_Q13, const int* HarmShapeGain_Q14,
             const int* Tilt_Q14, const std::int32_t* LF_shp_Q14, const std::int32_t* Gains_Q16, int Lambda_Q10,
             int LTP_scale_Q14) {
    const int fl = psEnc->frame_length;
    const int sl = psEnc->subfr_length;
    const int order = psEnc->predictLPCOrder;
    NSQ->rand_seed = ctrl->Seed;
    int lag = NSQ->lagPrev;
    const int offset_Q10 = SBL_Quantization_Offsets_Q10[ctrl->sigtype][ctrl->QuantOffsetType];
    // flag is 0 when LSFInterpFactor_Q2 is 4. Then every subframe uses coefficient set 1 and only
    // subframe 0 re-whitens. Otherwise subframes 0-1 use set 0, subframes 2-3 use set 1, and
    // re-whitening happens at subframes 0 and 2.
    const int flag = LSFInterpFactor_Q2 == 4 ? 0 : 1;
    // The first half of each buffer holds the previous frame; the new frame is written from index
    // fl on.
    NSQ->sLTP_shp_buf_idx = fl;
    NSQ->sLTP_buf_idx = fl;
    std::int16_t sLTP[2 * SBL_MAX_FRAME_LENGTH];
    std::int32_t sLTP_Q16[2 * SBL_MAX_FRAME_LENGTH];
    std::int32_t x_sc_Q10[SBL_MAX_SUBFR_LENGTH];
    std::int16_t* pxq = &NSQ->xq[fl];
    for (int k = 0; k < 4; k++) {
        const std::int16_t* A_Q12 = PredCoef_Q12[(k >> 1) | (1 - flag)];
        const std::int16_t* B_Q14 = &LTPCoef_Q14[k * SBL_LTP_ORDER];
        const std::int16_t* AR_shp = &AR2_Q13[k * SBL_MAX_ORDER];
        const std::int32_t HarmShapeFIRPacked_Q14 = SBL_NSQ_harmonic_fir(HarmShapeGain_Q14[k]);
        // Cleared every subframe and set only by SBL_NSQ_rewhiten.
        NSQ->rewhite_flag = 0;
        if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
            // Unvoiced frames keep the lag of the previous frame for harmonic shaping.
            lag = ctrl->pitchL[k];
            if ((k & (3 - 2 * flag)) == 0) SBL_NSQ_rewhiten(NSQ, sLTP, A_Q12, lag, k, fl, sl, order);
        }
        scaleStates(NSQ, x, x_sc_Q10, sl, sLTP, sLTP_Q16, k, LTP_scale_Q14, Gains_Q16, ctrl->pitchL, sl,
                    ctrl->sigtype);
        quantizeSubframe(NSQ, ctrl->sigtype, x_sc_Q10, q, pxq, sLTP_Q16, A_Q12, B_Q14, AR_shp, lag,
                         HarmShapeFIRPacked_Q14, Tilt_Q14[k], LF_shp_Q14[k], Gains_Q16[k], Lambda_Q10, offset_Q10, sl,
                         psEnc->shapingLPCOrder, order);
        x += sl;
        q += sl;
        pxq += sl;
    }
    // Stored for the next frame, which uses it as its starting lag.
    NSQ->lagPrev = ctrl->pitchL[3];
    std::memmove(NSQ->xq, &NSQ->xq[fl], fl * sizeof(std::int16_t));
    std::memmove(NSQ->sLTP_shp_Q10, &NSQ->sLTP_shp_Q10[fl], fl * sizeof(std::int32_t));
}
