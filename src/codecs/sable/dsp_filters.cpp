/*
 * Fixed-point filter and analysis building blocks: biquads in Q13 and Q28 coefficient formats, LPC
 * analysis and synthesis, moving-average prediction with carried state, a five-tap long-term
 * prediction residual over four subframes, a bandwidth-transition low-pass that blends tabulated
 * biquads frame by frame, a recursive sine window, and correlation helpers. Stateful filters keep
 * their memory in a caller-owned S array, so calls on one stream must pass the same array each
 * time. SBL_LP_variable_cutoff also advances its own frame counter on each call. SBL_autocorr
 * returns one common shift in *scale alongside the correlations.
 */
#include "dsp_filters.h"

#include "fixed_point.h"
#include "sable_tables.h"

// Transposed direct form II. Each output is S[0] + b0·x in Q13, and both state words are then
// updated from x and that output, so S carries the filter memory into the next call. The output is
// y_Q13 rounded to an integer, plus 1, then saturated to 16 bits.
void SBL_biquad(const std::int16_t* in, const std::int16_t B[3], const std::int16_t A[2], std::int32_t S[2],
                std::int16_t* out, int len) {
    for (int k = 0; k < len; k++) {
        const std::int32_t x = in[k];
        const std::int32_t y_Q13 = ADD32(S[0], SMULBB(x, B[0]));
        // Feedback at full precision so that the state carries no rounding.
        const std::int32_t fb0 = wrap32((static_cast<std::int64_t>(y_Q13) * A[0]) >> 13);
        const std::int32_t fb1 = wrap32((static_cast<std::int64_t>(y_Q13) * A[1]) >> 13);
        S[0] = SUB32(ADD32(S[1], SMULBB(x, B[1])), fb0);
        S[1] = SUB32(SMULBB(x, B[2]), fb1);
        out[k] = SAT16(ADD32(RSHIFT_ROUND(y_Q13, 13), 1));
    }
}

// Same structure with Q28 coefficients. The SMLAWB >>16 followed by <<2 makes y Q14, so S is kept
// in Q12.
void SBL_biquad_alt(const std::int16_t* in, const std::int32_t B_Q28[3], const std::int32_t A_Q28[2],
                    std::int32_t S[2], std::int16_t* out, int len) {
    // The denominator is split in 14-bit halves so each product fits 16 bits.
    const std::int32_t A0_L = (-A_Q28[0]) & 0x3FFF;
    // The negated a1 and a2 let the feedback terms be added. The upper part keeps the sign, and
    // the lower 14 bits are never negative.
    const std::int32_t A0_U = (-A_Q28[0]) >> 14;
    const std::int32_t A1_L = (-A_Q28[1]) & 0x3FFF;
    const std::int32_t A1_U = (-A_Q28[1]) >> 14;
    for (int k = 0; k < len; k++) {
        const std::int32_t x = in[k];
        const std::int32_t y_Q14 = LSHIFT32(SMLAWB(S[0], B_Q28[0], x), 2);
        // Both halves land in Q12. The low half is shifted by 16 and then by a rounded 14, and the
        // high half by SMLAWB's 16, which works because its coefficient was already shifted down
        // by 14.
        S[0] = ADD32(S[1], RSHIFT_ROUND(SMULWB(y_Q14, A0_L), 14));
        S[0] = SMLAWB(S[0], y_Q14, A0_U);
        S[0] = SMLAWB(S[0], B_Q28[1], x);
        S[1] = RSHIFT_ROUND(SMULWB(y_Q14, A1_L), 14);
        S[1] = SMLAWB(S[1], y_Q14, A1_U);
        S[1] = SMLAWB(S[1], B_Q28[2], x);
        out[k] = SAT16(ADD32(y_Q14 >> 14, 2));
    }
}

// out[i] = in[i] − Σ B[j]·in[i−1−j], computed in Q12 and rounded back. The first 'order' outputs
// lack full history and are zeroed, and if len ≤ order every output is 0.
void SBL_LPC_analysis_filter(const std::int16_t* in, const std::int16_t* B_Q12, std::int16_t* out, int len,
                             int order) {
    for (int i = 0; i < order && i < len; i++) out[i] = 0;
    for (int i = order; i < len; i++) {
        std::int32_t pred = 0;
        for (int j = 0; j < order; j++) pred = SMLABB(pred, in[i - 1 - j], B_Q12[j]);
        out[i] = SAT16(RSHIFT_ROUND(SUB32(LSHIFT32(in[i], 12), pred), 12));
    }
}

namespace {
// Transposed FIR predictor. S[0] holds the prediction for the current sample in Q q, built from
// earlier inputs. Each step outputs x − S[0], rounded back to an integer, then shifts S down by
// one and adds x·B[d]. S must hold 'order' values and carries across calls.
void maPrediction(const std::int16_t* in, const std::int16_t* B, std::int32_t* S, std::int16_t* out, int len,
                  int order, int q) {
    for (int k = 0; k < len; k++) {
        const std::int32_t x = in[k];
        const std::int32_t y = RSHIFT_ROUND(SUB32(LSHIFT32(x, q), S[0]), q);
        for (int d = 0; d < order - 1; d++) S[d] = SMLABB(S[d + 1], x, B[d]);
        // The last slot restarts from the current sample alone.
        S[order - 1] = SMULBB(x, B[order - 1]);
        out[k] = SAT16(y);
    }
}
}  // namespace

void SBL_MA_Prediction(const std::int16_t* in, const std::int16_t* B_Q12, std::int32_t* S, std::int16_t* out,
                       int len, int order) {
    maPrediction(in, B_Q12, S, out, len, order, 12);
}

// The same predictor with Q13 coefficients and a shift of 13 instead of 12.
void SBL_MA_Prediction_Q13(const std::int16_t* in, const std::int16_t* B_Q13, std::int32_t* S, std::int16_t* out,
                           int len, int order) {
    maPrediction(in, B_Q13, S, out, len, order, 13);
}

// Each output y_Q10 is gain·in (Q26 × Q0 >> 16 = Q10) plus Σ A[j] times past outputs. The state is
// in Q14, so S·A_Q12 >> 16 is also Q10.
void SBL_LPC_synthesis_filter(const std::int16_t* in, const std::int16_t* A_Q12, std::int32_t gain_Q26,
                              std::int32_t* S, std::int16_t* out, int len, int order) {
    for (int k = 0; k < len; k++) {
        std::int32_t y_Q10 = SMULWB(gain_Q26, in[k]);
        // S[order−1] is the newest output, so A[0] weights the previous sample.
        for (int j = 0; j < order; j++) y_Q10 = SMLAWB(y_Q10, S[order - 1 - j], A_Q12[j]);
        for (int j = 0; j < order - 1; j++) S[j] = S[j + 1];
        // Q10 is shifted to Q14 with saturation, so that a loud output cannot wrap the stored
        // history.
        S[order - 1] = LSHIFT_SAT32(y_Q10, 4);
        out[k] = SAT16(RSHIFT_ROUND(y_Q10, 10));
    }
}

void SBL_LPC_synthesis_order16(const std::int16_t* in, const std::int16_t* A_Q12, std::int32_t gain_Q26,
                               std::int32_t* S, std::int16_t* out, int len) {
    SBL_LPC_synthesis_filter(in, A_Q12, gain_Q26, S, out, len, 16);
}

// Runs over four subframes. The five Q14 taps for subframe k predict xp[i] from xLag[i−2..i+2],
// around lag pitchL[k]. The residual is saturated and then scaled by invGains_Q16[k] (>>16). x
// must have pitchL[k] + 2 readable samples before each subframe start.
void SBL_LTP_analysis_filter_FIX(std::int16_t* LTP_res, const std::int16_t* x, const std::int16_t LTPCoef_Q14[20],
                                 const int pitchL[4], const std::int32_t invGains_Q16[4], int subfr_length,
                                 int pre_length) {
    const std::int16_t* xp = x;
    std::int16_t* res = LTP_res;
    for (int k = 0; k < 4; k++) {
        const std::int16_t* xLag = xp - pitchL[k];
        const std::int16_t* b = &LTPCoef_Q14[k * 5];
        for (int i = 0; i < subfr_length + pre_length; i++) {
            std::int32_t est = 0;
            for (int j = 0; j < 5; j++) est = SMLABB(est, xLag[i + 2 - j], b[j]);
            est = RSHIFT_ROUND(est, 14);
            const std::int32_t r = SAT16(SUB32(xp[i], est));
            res[i] = static_cast<std::int16_t>(SMULWB(invGains_Q16[k], r));
        }
        // Output blocks are subfr_length + pre_length long and stored back to back, while the
        // input advances only subfr_length. Consecutive blocks therefore overlap by pre_length
        // input samples.
        res += subfr_length + pre_length;
        xp += subfr_length;
    }
}

// ind selects a table row, and fac_Q16 (0..65535) sets the position towards row ind+1. An index at
// or past the last row returns the last row unchanged.
void SBL_LP_interpolate_filter_taps(std::int32_t B_Q28[3], std::int32_t A_Q28[2], int ind, std::int32_t fac_Q16) {
    if (ind >= SBL_TRANSITION_INT_NUM - 1) {
        for (int i = 0; i < 3; i++) B_Q28[i] = SBL_Transition_LP_B_Q28[SBL_TRANSITION_INT_NUM - 1][i];
        for (int i = 0; i < 2; i++) A_Q28[i] = SBL_Transition_LP_A_Q28[SBL_TRANSITION_INT_NUM - 1][i];
        return;
    }
    const std::int32_t* b0 = SBL_Transition_LP_B_Q28[ind];
    const std::int32_t* b1 = SBL_Transition_LP_B_Q28[ind + 1];
    const std::int32_t* a0 = SBL_Transition_LP_A_Q28[ind];
    const std::int32_t* a1 = SBL_Transition_LP_A_Q28[ind + 1];
    if (fac_Q16 <= 0) {
        for (int i = 0; i < 3; i++) B_Q28[i] = b0[i];
        for (int i = 0; i < 2; i++) A_Q28[i] = a0[i];
    } else if (fac_Q16 < 32768) {
        for (int i = 0; i < 3; i++) B_Q28[i] = SMLAWB(b0[i], b1[i] - b0[i], fac_Q16);
        for (int i = 0; i < 2; i++) A_Q28[i] = SMLAWB(a0[i], a1[i] - a0[i], fac_Q16);
    } else if (fac_Q16 == 32768) {
        // Each row is halved before the addition, so two large Q28 values never need an extra bit.
        for (int i = 0; i < 3; i++) B_Q28[i] = ADD32(b0[i] >> 1, b1[i] >> 1);
        for (int i = 0; i < 2; i++) A_Q28[i] = ADD32(a0[i] >> 1, a1[i] >> 1);
    } else {
        // Above one half, the blend is taken down from row ind+1 with a negative factor. For
        // example, fac 49152 gives b1 − 0.25·(b1−b0).
        for (int i = 0; i < 3; i++) B_Q28[i] = SMLAWB(b1[i], b1[i] - b0[i], fac_Q16 - 65536);
        for (int i = 0; i < 2; i++) A_Q28[i] = SMLAWB(a1[i], a1[i] - a0[i], fac_Q16 - 65536);
    }
}

// The frame counter is turned into a table position: its upper 16 bits pick the row and the lower
// 16 bits the blend. Going down, each frame moves 1/32 of a row, so counter 40 gives 81920, which
// is row 1 and blend 0.25. Going up, the position falls by 1/64 of a row per frame. The counter
// stops at its mode's limit.
void SBL_LP_variable_cutoff(SBL_LP_state* st, std::int16_t* out, const std::int16_t* in, int frame_length) {
    // With the counter at zero or below, the input is copied through and In_LP_State is left
    // untouched.
    if (st->transition_frame_no <= 0) {
        for (int i = 0; i < frame_length; i++) out[i] = in[i];
        return;
    }
    std::int32_t fac_Q16;
    if (st->mode == 0) {
        fac_Q16 = st->transition_frame_no << 11;
        if (st->transition_frame_no < SBL_TRANSITION_FRAMES_DOWN) st->transition_frame_no++;
    } else {
        fac_Q16 = (SBL_TRANSITION_FRAMES_UP - st->transition_frame_no) << 10;
        if (st->transition_frame_no < SBL_TRANSITION_FRAMES_UP) st->transition_frame_no++;
    }
    std::int32_t B_Q28[3], A_Q28[2];
    SBL_LP_interpolate_filter_taps(B_Q28, A_Q28, fac_Q16 >> 16, fac_Q16 & 0xFFFF);
    SBL_biquad_alt(in, B_Q28, A_Q28, st->In_LP_State, out, frame_length);
}

void SBL_apply_sine_window(std::int16_t* px_win, const std::int16_t* px, int win_type, int length) {
    // A sine recursion s[n+1] = 2cos(w) s[n] - s[n-1], stepped every second
    // sample with the samples between taken as midpoints.
    const std::int32_t freq_Q16 = (win_type == 0 ? 411775 : 205887) / (length + 1);
    // c = −f², so the recursion's multiplier 2 + c is the small-angle approximation of 2cos(f).
    const std::int32_t c_Q16 = -SMULWB(freq_Q16, freq_Q16);
    std::int32_t S0, S1;
    // Types 0 and 1 start the sine at 0 with next value f. Type 2 starts at 1 with next value 1 −
    // f²/2, which is a cosine start.
    if (win_type < 2) {
        S0 = 0;
        S1 = freq_Q16;
    } else {
        S0 = 1 << 16;
        S1 = (1 << 16) + (c_Q16 >> 1);
    }
    // Each pass writes four samples: the even ones use the average of two recursion values, and
    // the odd ones use a single value. This is why length must be divisible by 4.
    for (int k = 0; k < length; k += 4) {
        px_win[k] = static_cast<std::int16_t>(SMULWB((S0 + S1) >> 1, px[k]));
        px_win[k + 1] = static_cast<std::int16_t>(SMULWB(S1, px[k + 1]));
        S0 = ADD32(SUB32(ADD32(SMULWB(S1, c_Q16), S1 << 1), S0), 1);
        // The value is clamped at 1.0 in Q16, so rounding in the recursion never lifts the window
        // above unity.
        S0 = MIN(S0, 1 << 16);
        px_win[k + 2] = static_cast<std::int16_t>(SMULWB((S0 + S1) >> 1, px[k + 2]));
        px_win[k + 3] = static_cast<std::int16_t>(SMULWB(S0, px[k + 3]));
        S1 = SUB32(ADD32(SMULWB(S0, c_Q16), S0 << 1), S1);
        S1 = MIN(S1, 1 << 16);
    }
}

// Accumulates in 32 bits; SBL_inner_prod16_aligned_64 does the same sum in 64 bits.
std::int32_t SBL_inner_prod_aligned(const std::int16_t* a, const std::int16_t* b, int len) {
    std::int32_t sum = 0;
    for (int i = 0; i < len; i++) sum = SMLABB(sum, a[i], b[i]);
    return sum;
}

std::int64_t SBL_inner_prod16_aligned_64(const std::int16_t* a, const std::int16_t* b, int len) {
    std::int64_t sum = 0;
    for (int i = 0; i < len; i++) sum += static_cast<std::int32_t>(a[i]) * b[i];
    return sum;
}

// Computes min(inLen, correlationCount) lags with 64-bit sums, then shifts all of them by one
// amount chosen from lag 0 so they fit in 32 bits. That shift is returned in *scale, and a
// negative value means a left shift.
void SBL_autocorr(std::int32_t* results, int* scale, const std::int16_t* in, int inLen, int correlationCount) {
    const int count = MIN(inLen, correlationCount);
    // Adding 1 keeps corr0 non-zero, so the leading-zero count below stops.
    const std::int64_t corr0 = SBL_inner_prod16_aligned_64(in, in, inLen) + 1;
    // Leave the zero-lag value with a few bits of headroom.
    int lz = 0;
    for (std::uint64_t v = static_cast<std::uint64_t>(corr0); !(v & (1ULL << 63)); v <<= 1) lz++;
    // The shift puts lag 0's top bit at bit 28. For example, corr0 = 2^40 gives lz 23, a shift of
    // 12 and a result of 2^28. Other lags are no larger in magnitude, so they fit as well.
    const int nShift = 35 - lz;
    *scale = nShift;
    for (int i = 0; i < count; i++) {
        const std::int64_t c = i == 0 ? corr0 : SBL_inner_prod16_aligned_64(in, in + i, inLen - i);
        results[i] = nShift >= 0 ? static_cast<std::int32_t>(c >> nShift) : static_cast<std::int32_t>(c << -nShift);
    }
}

// Returns the largest absolute value. 32768, from −32768, cannot be an int16, so it becomes 32767.
// An empty array gives 0.
std::int16_t SBL_int16_array_maxabs(const std::int16_t* vec, int len) {
    if (len == 0) return 0;
    std::int32_t best = 0;
    for (int i = 0; i < len; i++) best = MAX(best, ABS(static_cast<std::int32_t>(vec[i])));
    return best >= 32768 ? 32767 : static_cast<std::int16_t>(best);
}
