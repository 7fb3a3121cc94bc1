// Prediction coefficients of the encoder: Burg LPC analysis, LTP analysis
// and smoothing, LTP scaling, and the quantisation of gains, NLSFs and LTP
// taps.
#include <cstring>

#include "dsp_filters.h"
#include "encoder_analysis.h"
#include "fixed_point.h"
#include "gain_quant.h"
#include "lpc_nlsf.h"
#include "numeric_helpers.h"

namespace {

using i128 = __int128;

// Interpolation factors 0..3 mix in the previous frame's NLSFs; 4 means none.
constexpr int kNoInterpolation_Q2 = 4;  // NLSF interpolation factor 1.0: the new NLSFs throughout
constexpr std::int32_t kBurgWhiteNoise_Q32 = 257698;  // 6e-5 of the energy added as white noise
constexpr int kFirstHalfSubframes = 2;
constexpr int kLtpMatrixSize = SBL_LTP_ORDER * SBL_LTP_ORDER;
// For order 5 this is 2 * 6 = 12, row 2 column 2 of the 5x5 matrix.
constexpr int kLtpMatrixCentre = (SBL_LTP_ORDER / 2) * (SBL_LTP_ORDER + 1);  // the middle tap's own entry
constexpr std::int32_t kLtpRegularisation_Q16 = 66;  // 0.001 of the subframe energy on the diagonal
constexpr std::int32_t kLtpWeightFloor_Q16 = 655;    // 0.01 x subframe length in the weight's denominator
constexpr int kLtpWeightQ = 18;                       // the weighted matrix's format
constexpr int kLtpWeightHeadroomBits = 28;            // the weighted matrix keeps three free bits
constexpr std::int32_t kLog2OfOne_Q16_Q7 = 16 << 7;
constexpr std::int32_t kDbPerLog2 = 3;                // 10 log10(2), about 3 dB
// Taps of weakly weighted subframes move towards the weighted mean.
constexpr std::int32_t kLtpSmoothing_Q16 = 6554;     // 0.1
constexpr std::int32_t kLtpMinStep_Q14 = 1638;       // 0.1: each tap moves at least in proportion to this
constexpr std::int32_t kLtpMinTap_Q14 = -16000;      // about -0.98
constexpr std::int32_t kLtpMaxTap_Q14 = 28000;       // about 1.71
// LTP scaling: the coding gain (Q7, halved and averaged with its high-passed
// form, to Q5) through a sigmoid centred on 3 dB; the thresholds follow loss
// plus packet frames.
constexpr std::int32_t kLtpScaleMidGain_Q5 = 3 << 5;
constexpr int kLastThreshold = 10;
// One below INT32_MAX, so a clamped codebook total still beats the INT32_MAX start in
// quant_LTP_gains, and the first codebook always sets the indices.
constexpr std::int32_t kMaxRateDistortion = INT32_MAX - 1;
// invGains are floored here, so neither the subframe weight nor the local gain derived from them
// can reach zero.
constexpr std::int32_t kMinInverseGain_Q16 = 363;  // 0.0055: a subframe 45 dB above the quietest still counts
// NLSF quantisation: the rate weight and the allowed fluctuation fall with
// speech activity (Q8), more steeply for unvoiced frames.
constexpr std::int32_t kVoicedNlsfMu_Q15 = 66;            // 0.002 ...
constexpr std::int32_t kVoicedNlsfMuPerActivity = -8388;  // ... - 0.001 x activity
constexpr std::int32_t kVoicedFluctuation_Q16 = 6554;     // 0.1 ...
constexpr std::int32_t kVoicedFluctuationPerActivity = -838848;  // ... - 0.05 x activity
constexpr std::int32_t kUnvoicedNlsfMu_Q15 = 164;                 // 0.005 ...
constexpr std::int32_t kUnvoicedNlsfMuPerActivity = -33554;       // ... - 0.004 x activity
constexpr std::int32_t kUnvoicedFluctuation_Q16 = 13107;          // 0.2 ...
constexpr std::int32_t kUnvoicedFluctuationPerActivity = -1677696;  // ... - 0.1 x (activity + sparseness)

// Residual energy of the two first subframes (after their first 'order'
// samples) of x filtered with a_Q12, as a 64-bit sum.
std::int64_t firstHalfResidual(const std::int16_t* x, const std::int16_t* a_Q12, int len, int order) {
    std::int16_t res[2 * (SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER)];
    // x is laid out as blocks of len = subframe + order samples, each block's first 'order'
    // samples being its history.
    SBL_LPC_analysis_filter(x, a_Q12, res, 2 * len, order);
    std::int64_t e = 0;
    for (int s = 0; s < 2; s++)
        for (int n = order; n < len; n++) e += static_cast<std::int32_t>(res[s * len + n]) * res[s * len + n];
    return e;
}

}  // namespace

void SBL_burg_modified(std::int32_t* res_nrg, int* res_nrg_Q, std::int32_t* A_Q16, const std::int16_t* x,
                       int subfr_length, int nb_subfr, std::int32_t WhiteNoiseFrac_Q32, int D) {
    // Burg's method over several segments: each reflection coefficient
    // minimises the forward and backward errors of all segments together.
    // Errors are kept in Q12 in 64 bits, sums and divisions in 128 bits.
    constexpr int kQ = 12;
    std::int64_t F[SBL_NB_SUBFR][SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER];
    std::int64_t B[SBL_NB_SUBFR][SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER];
    i128 energy = 0;  // Q24
    for (int s = 0; s < nb_subfr; s++) {
        for (int n = 0; n < subfr_length; n++) {
            // Forward and backward errors start as the Q12 input; energy is the Q24 sum of squares
            // over all segments.
            F[s][n] = B[s][n] = static_cast<std::int64_t>(x[s * subfr_length + n]) << kQ;
            energy += static_cast<i128>(F[s][n]) * F[s][n];
        }
    }
    // The white-noise fraction of the energy is added once to the error and twice to each
    // denominator (once for forward and once for backward errors), which keeps den positive on
    // silent input.
    const i128 noise = (energy * static_cast<std::uint32_t>(WhiteNoiseFrac_Q32)) >> 32;
    std::int64_t A_Q30[SBL_MAX_ORDER] = {};
    i128 err = energy + noise;
    constexpr std::int64_t kOne_Q30 = std::int64_t(1) << 30;
    constexpr std::int64_t kMaxK_Q30 = kOne_Q30 - (kOne_Q30 >> 13);  // 0.9999
    for (int m = 0; m < D; m++) {
        i128 num = 0, den = 0;
        for (int s = 0; s < nb_subfr; s++) {
            for (int n = m + 1; n < subfr_length; n++) {
                num += static_cast<i128>(F[s][n]) * B[s][n - 1];
                den += static_cast<i128>(F[s][n]) * F[s][n] + static_cast<i128>(B[s][n - 1]) * B[s][n - 1];
            }
        }
        den += 2 * noise;
        std::int64_t k_Q30 = 0;
        if (den > 0) {
            // k = -2 * sum(f b) / sum(f^2 + b^2), in Q30, then clamped to +-0.9999.
            const i128 k = -((num * 2) << 30) / den;
            k_Q30 = static_cast<std::int64_t>(k > kMaxK_Q30 ? kMaxK_Q30 : (k < -kMaxK_Q30 ? -kMaxK_Q30 : k));
        }
        for (int s = 0; s < nb_subfr; s++) {
            // Runs backwards so B[s][n-1] is still the previous stage's value when it is read;
            // going forwards would read errors already updated.
            for (int n = subfr_length - 1; n > m; n--) {
                const std::int64_t f = F[s][n];
                const std::int64_t b = B[s][n - 1];
                F[s][n] = f + static_cast<std::int64_t>((static_cast<i128>(k_Q30) * b) >> 30);
                B[s][n] = b + static_cast<std::int64_t>((static_cast<i128>(k_Q30) * f) >> 30);
            }
        }
        std::int64_t Atmp[SBL_MAX_ORDER];
        // Levinson step A[i] += k A[m-1-i]; the update goes through Atmp because it reads A in
        // reverse order.
        for (int i = 0; i < m; i++) Atmp[i] = A_Q30[i] + static_cast<std::int64_t>((static_cast<i128>(k_Q30) * A_Q30[m - 1 - i]) >> 30);
        for (int i = 0; i < m; i++) A_Q30[i] = Atmp[i];
        A_Q30[m] = k_Q30;
        // Each stage scales the residual energy by 1 - k^2.
        err -= (err * ((static_cast<i128>(k_Q30) * k_Q30) >> 30)) >> 30;
    }
    // A holds 1 + sum a z^-i; the predictor is its negative.
    for (int i = 0; i < D; i++) A_Q16[i] = static_cast<std::int32_t>(-RSHIFT_ROUND64(A_Q30[i], 14));
    // The energy (Q24 of samples) as a 30-bit mantissa and its Q.
    int q = 2 * kQ;
    while (err >= (i128(1) << 30)) {
        err >>= 1;
        q--;
    }
    // Normalises the error to a mantissa in [2^29, 2^30), with q at most 60. Example: err = 2^40
    // is shifted right 11 times to 2^29 and q drops from 24 to 13. Zero error leaves q at 24.
    while (err > 0 && err < (i128(1) << 29) && q < 60) {
        err <<= 1;
        q++;
    }
    *res_nrg = static_cast<std::int32_t>(err);
    *res_nrg_Q = q;
}

void SBL_find_LPC_FIX(std::int32_t* NLSF_Q15, int* interpIndex, const std::int32_t* prev_NLSFq_Q15,
                      int useInterpolatedNLSFs, int LPC_order, const std::int16_t* x, int subfr_length) {
    // Each block passed to the Burg routine includes the order history samples before its
    // subframe.
    const int len = subfr_length + LPC_order;
    std::int32_t nrg;
    int nrgQ;
    std::int32_t a_Q16[SBL_MAX_ORDER];
    *interpIndex = kNoInterpolation_Q2;
    SBL_burg_modified(&nrg, &nrgQ, a_Q16, x, len, SBL_NB_SUBFR, kBurgWhiteNoise_Q32, LPC_order);

    if (useInterpolatedNLSFs) {
        // Second-half predictor, then the interpolation factor whose first
        // half leaves the least residual energy, measured against what the
        // whole-frame predictor leaves there.
        std::int32_t nrg2;
        int nrg2Q;
        std::int32_t a2_Q16[SBL_MAX_ORDER];
        // The second half is the last two blocks, starting kFirstHalfSubframes blocks in.
        SBL_burg_modified(&nrg2, &nrg2Q, a2_Q16, x + kFirstHalfSubframes * len, len, SBL_NB_SUBFR - kFirstHalfSubframes,
                          kBurgWhiteNoise_Q32, LPC_order);
        std::int32_t whole_Q16[SBL_MAX_ORDER];
        std::memcpy(whole_Q16, a_Q16, sizeof(whole_Q16));
        std::int16_t whole_Q12[SBL_MAX_ORDER];
        SBL_LPC_fit(whole_Q12, whole_Q16, /*Q out*/ 12, /*Q in*/ 16, LPC_order);
        // Baseline: the first-half residual left by the whole-frame predictor.
        std::int64_t best = firstHalfResidual(x, whole_Q12, len, LPC_order);
        SBL_A2NLSF(NLSF_Q15, a2_Q16, LPC_order);
        // Tries factors 3 down to 0; the strict comparison keeps the larger factor on ties.
        for (int k = kNoInterpolation_Q2 - 1; k >= 0; k--) {
            std::int32_t nlsf0[SBL_MAX_ORDER];
            SBL_interpolate(nlsf0, prev_NLSFq_Q15, NLSF_Q15, k, LPC_order);
            std::int16_t a_Q12[SBL_MAX_ORDER];
            SBL_NLSF2A_stable(a_Q12, nlsf0, LPC_order);
            const std::int64_t e = firstHalfResidual(x, a_Q12, len, LPC_order);
            if (e < best) {
                best = e;
                *interpIndex = k;
            }
        }
        // A factor that beat the baseline keeps the second-half NLSFs. Otherwise interpIndex stays
        // 4 and NLSF_Q15 is overwritten with the whole-frame NLSFs.
        if (*interpIndex < 4) return;
    }
    SBL_A2NLSF(NLSF_Q15, a_Q16, LPC_order);
}

void SBL_corrVector_FIX(const std::int16_t* x, const std::int16_t* t, int L, int order, std::int32_t* Xt, int rshifts) {
    // Xt[lag] is the sum over i of x[order-1-lag+i] * t[i], so entry 0 correlates with the least
    // delayed copy of x.
    const std::int16_t* ptr = x + order - 1;
    for (int lag = 0; lag < order; lag++) {
        std::int64_t acc = 0;
        for (int i = 0; i < L; i++) acc += static_cast<std::int32_t>(ptr[i]) * t[i];
        Xt[lag] = SAT32(acc >> rshifts);
        ptr--;
    }
}

void SBL_corrMatrix_FIX(const std::int16_t* x, int L, int order, std::int32_t* XX, int* rshifts) {
    // Shift enough that the largest (diagonal) entry keeps headroom.
    std::int64_t e0 = 0;
    // Every entry's magnitude is at most this energy of all L + order - 1 samples, so the shift
    // found here keeps every entry at or below 2^29. Example: e0 = 2^31 raises shift from 0 to 2.
    // The shift never falls below the value passed in.
    for (int i = 0; i < L + order - 1; i++) e0 += static_cast<std::int32_t>(x[i]) * x[i];
    int shift = *rshifts;
    while ((e0 >> shift) > (1LL << 29)) shift++;
    *rshifts = shift;
    const std::int16_t* ptr1 = x + order - 1;
    for (int j = 0; j < order; j++) {
        for (int k = j; k < order; k++) {
            std::int64_t acc = 0;
            for (int i = 0; i < L; i++) acc += static_cast<std::int32_t>(ptr1[i - j]) * ptr1[i - k];
            // The matrix is symmetric, so each pair is computed once.
            XX[j * order + k] = XX[k * order + j] = SAT32(acc >> shift);
        }
    }
}

void SBL_find_LTP_FIX(std::int16_t b_Q14[20], std::int32_t WLTP[4 * 25], std::int32_t* LTPredCodGain_Q7,
                      const std::int16_t* r, const int lag[4], const std::int32_t Wght_Q15[4], int subfr_length) {
    i128 rrW = 0, nrgW = 0;
    std::int32_t w_Q16[4];
    for (int k = 0; k < 4; k++) {
        const std::int16_t* r_ptr = r + k * subfr_length;
        // Starts ORDER/2 samples beyond the lag, so the taps centre on it.
        const std::int16_t* lag_ptr = r_ptr - (lag[k] + SBL_LTP_ORDER / 2);
        std::int32_t rr;
        int rrShift;
        SBL_sum_sqr_shift(&rr, &rrShift, r_ptr, subfr_length);
        // Gives rr two free bits, adjusting its shift to match.
        const int lz = SBL_CLZ32(rr);
        if (lz < 2) {
            rr = RSHIFT_ROUND(rr, 2 - lz);
            rrShift += 2 - lz;
        }
        int shift = rrShift;
        std::int32_t* W = &WLTP[k * kLtpMatrixSize];
        SBL_corrMatrix_FIX(lag_ptr, subfr_length, SBL_LTP_ORDER, W, &shift);
        std::int32_t Rr[SBL_LTP_ORDER];
        SBL_corrVector_FIX(lag_ptr, r_ptr, subfr_length, SBL_LTP_ORDER, Rr, shift);
        // The matrix may have raised the shift; rr follows, so rr, matrix and vector are all in
        // Q(-shift).
        if (shift > rrShift) rr >>= shift - rrShift;
        const std::int32_t regu = SMULWB(rr + 1, kLtpRegularisation_Q16);
        SBL_regularize_correlations_FIX(W, &rr, regu, SBL_LTP_ORDER);
        std::int32_t b_Q16[SBL_LTP_ORDER];
        std::int32_t A[kLtpMatrixSize];
        std::memcpy(A, W, sizeof(A));
        // Solved on a copy, because W still supplies the residual energy and the weighting below.
        SBL_solve_LDL_FIX(A, SBL_LTP_ORDER, Rr, b_Q16);
        for (int i = 0; i < SBL_LTP_ORDER; i++) b_Q14[k * SBL_LTP_ORDER + i] = SAT16(RSHIFT_ROUND(b_Q16[i], 2));
        const std::int32_t nrg =
            SBL_residual_energy16_covar_FIX(&b_Q14[k * SBL_LTP_ORDER], W, Rr, rr, SBL_LTP_ORDER, /*Q of taps*/ 14);

        // Weight: w / (nrg w + 0.01 length), applied to the matrix in Q18;
        // the matrix and nrg are in Q(-shift).
        const i128 wQ15 = Wght_Q15[k];
        // The shift restores the matrix and nrg to their true scale; the floor term is 0.01 x
        // length in Q15, and the +1 keeps the divisor positive.
        const i128 denom = ((static_cast<i128>(nrg) * wQ15) << shift) +
                           (static_cast<i128>((subfr_length * kLtpWeightFloor_Q16) >> 16) << 15) + 1;
        i128 mult_Q16 = ((wQ15 << (shift + kLtpWeightQ)) << 16) / denom;
        std::int32_t maxAbs = 1;
        for (int i = 0; i < kLtpMatrixSize; i++) maxAbs = MAX(maxAbs, ABS(W[i]));
        // Caps the multiplier so no entry exceeds 2^28 after scaling.
        const i128 limit_Q16 = (static_cast<i128>(1) << (kLtpWeightHeadroomBits + 16)) / maxAbs;
        if (mult_Q16 > limit_Q16) mult_Q16 = limit_Q16;
        for (int i = 0; i < kLtpMatrixSize; i++)
            W[i] = static_cast<std::int32_t>((static_cast<i128>(W[i]) * mult_Q16) >> 16);
        // The centre diagonal entry, brought from Q18 to Q16, serves as the subframe's weight in
        // the smoothing below.
        w_Q16[k] = W[kLtpMatrixCentre] >> (kLtpWeightQ - 16);
        rrW += (static_cast<i128>(rr) * wQ15) << shift;
        nrgW += (static_cast<i128>(nrg) * wQ15) << shift;
    }

    if (LTPredCodGain_Q7) {
        std::int32_t gain = 0;
        if (nrgW > 0 && rrW > 0) {
            const i128 ratio_Q16 = (rrW << 16) / nrgW;
            const std::int32_t ratio =
                static_cast<std::int32_t>(ratio_Q16 > INT32_MAX ? INT32_MAX : MAX<i128>(ratio_Q16, 1));
            // With lin2log giving log2 in Q7, subtracting 16 << 7 removes the Q16 of the ratio and
            // x3 turns it into dB. Example: rrW / nrgW = 4 gives (18 - 16) << 7 = 256, so the gain
            // is 768, 6 dB in Q7.
            gain = kDbPerLog2 * (SBL_lin2log(ratio) - kLog2OfOne_Q16_Q7);
        }
        *LTPredCodGain_Q7 = gain;
    }

    // Pull the taps of weakly weighted subframes towards the weighted mean.
    std::int64_t wsum = 0, wd = 0;
    std::int32_t d_Q14[4];
    for (int k = 0; k < 4; k++) {
        d_Q14[k] = 0;
        for (int i = 0; i < SBL_LTP_ORDER; i++) d_Q14[k] += b_Q14[k * SBL_LTP_ORDER + i];
        wsum += MAX(w_Q16[k], 1);
        wd += std::int64_t(MAX(w_Q16[k], 1)) * d_Q14[k];
    }
    // Weighted mean of the per-subframe tap sums, each weight floored at 1.
    const std::int32_t m_Q14 = static_cast<std::int32_t>(wd / MAX<std::int64_t>(wsum, 1));
    for (int k = 0; k < 4; k++) {
        // A subframe with weight 0 moves all the way to the mean; a weight of 0.1 (6554) moves it
        // halfway; heavy weights barely move it.
        const std::int64_t g_Q14 =
            (std::int64_t(m_Q14 - d_Q14[k]) * kLtpSmoothing_Q16) / (kLtpSmoothing_Q16 + MAX(w_Q16[k], 0));
        std::int16_t* taps = &b_Q14[k * SBL_LTP_ORDER];
        std::int32_t stepSum = 0;
        // The shift is spread over the taps in proportion to each tap, with at least 0.1 per tap,
        // so small or negative taps still move; results are clamped to the tap range.
        for (int i = 0; i < SBL_LTP_ORDER; i++) stepSum += MAX<std::int32_t>(taps[i], kLtpMinStep_Q14);
        for (int i = 0; i < SBL_LTP_ORDER; i++) {
            const std::int32_t step = MAX<std::int32_t>(taps[i], kLtpMinStep_Q14);
            const std::int32_t v = taps[i] + static_cast<std::int32_t>(g_Q14 * step / MAX(stepSum, 1));
            taps[i] = static_cast<std::int16_t>(LIMIT<std::int32_t>(v, kLtpMinTap_Q14, kLtpMaxTap_Q14));
        }
    }
}

void SBL_LTP_scale_ctrl_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl) {
    // Only rises count, and earlier values decay by half per frame.
    psEnc->HPLTPredCodGain_Q7 =
        MAX<std::int32_t>(ctrl->LTPredCodGain_Q7 - psEnc->prevLTPredCodGain_Q7, 0) + RSHIFT_ROUND(psEnc->HPLTPredCodGain_Q7, 1);
    psEnc->prevLTPredCodGain_Q7 = ctrl->LTPredCodGain_Q7;
    // Example: LTPredCodGain 768 with a high-passed term of 0 gives 384 >> 3 = 48, 48 below the
    // sigmoid's centre.
    const std::int32_t g_Q5 = RSHIFT_ROUND((ctrl->LTPredCodGain_Q7 >> 1) + (psEnc->HPLTPredCodGain_Q7 >> 1), 3);
    const std::int32_t limit = SBL_sigm_Q15(g_Q5 - kLtpScaleMidGain_Q5);
    ctrl->LTP_scaleIndex = 0;
    // Only the first frame of a payload can get a nonzero scale index; for later frames it stays
    // 0.
    if (psEnc->nFramesInPayloadBuf == 0) {
        const int n = psEnc->PacketLoss_perc + psEnc->PacketSize_ms / SBL_FRAME_MS;
        // Both indices are clamped to 0..10; the larger scale index needs the lower-indexed
        // threshold.
        const std::int32_t thr1 = LTPScaleThresholds_Q15[MIN(MAX(n - 1, 0), kLastThreshold)];
        const std::int32_t thr2 = LTPScaleThresholds_Q15[MIN(n, kLastThreshold)];
        if (limit > thr1)
            ctrl->LTP_scaleIndex = 2;
        else if (limit > thr2)
            ctrl->LTP_scaleIndex = 1;
    }
    ctrl->LTP_scale_Q14 = SBL_LTPScales_table_Q14[ctrl->LTP_scaleIndex];
}

void SBL_VQ_WMat_EC_FIX(int* ind, std::int32_t* rate_dist_Q14, const std::int16_t* in_Q14, const std::int32_t* W_Q18,
                        const std::int16_t* cb_Q14, const std::int16_t* cl_Q6, int mu_Q8, int L) {
    *rate_dist_Q14 = INT32_MAX;
    *ind = 0;
    // For each 5-tap codevector: rate (mu x codeword length) plus distortion d'Wd, using the upper
    // triangle doubled since W is symmetric.
    for (int k = 0; k < L; k++) {
        const std::int16_t* cb = cb_Q14 + k * 5;
        std::int32_t d[5];
        for (int i = 0; i < 5; i++) d[i] = in_Q14[i] - cb[i];
        std::int64_t sum = SMULBB(mu_Q8, cl_Q6[k]);
        for (int i = 0; i < 5; i++) {
            std::int64_t row = 0;
            for (int j = i + 1; j < 5; j++) row += (std::int64_t(W_Q18[i * 5 + j]) * d[j]) >> 16;
            row *= 2;
            row += (std::int64_t(W_Q18[i * 5 + i]) * d[i]) >> 16;
            // W_Q18 times d_Q14 shifted by 16 is Q16, and times d_Q14 shifted again is Q14,
            // matching mu_Q8 x cl_Q6.
            sum += (row * d[i]) >> 16;
        }
        const std::int32_t s = SAT32(sum);
        // The strict comparison keeps the first of equal candidates, and index 0 if every sum
        // saturates.
        if (s < *rate_dist_Q14) {
            *rate_dist_Q14 = s;
            *ind = k;
        }
    }
}

void SBL_quant_LTP_gains_FIX(std::int16_t B_Q14[20], int cbk_index[4], int* periodicity_index,
                             const std::int32_t W_Q18[4 * 25], int mu_Q8, int lowComplexity) {
    std::int32_t minRd = INT32_MAX;
    for (int k = 0; k < SBL_NB_LTP_CBKS; k++) {
        int temp[4];
        std::int64_t rd = 0;
        for (int j = 0; j < 4; j++) {
            std::int32_t rdj;
            SBL_VQ_WMat_EC_FIX(&temp[j], &rdj, &B_Q14[j * 5], &W_Q18[j * 25], SBL_LTP_vq_ptrs_Q14[k],
                               SBL_LTP_gain_BITS_Q6_ptrs[k], mu_Q8, SBL_LTP_vq_sizes[k]);
            rd += rdj;
        }
        // All four subframes are summed in 64 bits and clamped to kMaxRateDistortion.
        const std::int32_t rdSum = static_cast<std::int32_t>(MIN<std::int64_t>(rd, kMaxRateDistortion));
        if (rdSum < minRd) {
            minRd = rdSum;
            for (int j = 0; j < 4; j++) cbk_index[j] = temp[j];
            *periodicity_index = k;
        }
        // In low-complexity mode the search stops at the first codebook with a total below the
        // average threshold.
        if (lowComplexity && rdSum < SBL_LTP_gain_middle_avg_RD_Q14) break;
    }
    const std::int16_t* cb = SBL_LTP_vq_ptrs_Q14[*periodicity_index];
    // The unquantised taps are overwritten with the chosen codevectors.
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 5; i++) B_Q14[j * 5 + i] = cb[cbk_index[j] * 5 + i];
}

void SBL_residual_energy_FIX(std::int32_t nrgs[4], int nrgsQ[4], const std::int16_t* x,
                             const std::int16_t a_Q12[2][16], const std::int32_t gains[4], int subfr_length,
                             int LPC_order) {
    const int offset = LPC_order + subfr_length;
    std::int16_t res[2 * (SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER)];
    for (int i = 0; i < 2; i++) {
        // Block pairs 0-1 and 2-3 are filtered with the first- and second-half predictors
        // respectively.
        SBL_LPC_analysis_filter(x + i * 2 * offset, a_Q12[i], res, 2 * offset, LPC_order);
        for (int j = 0; j < 2; j++) {
            int rshift;
            SBL_sum_sqr_shift(&nrgs[i * 2 + j], &rshift, res + LPC_order + j * offset, subfr_length);
            nrgsQ[i * 2 + j] = -rshift;
        }
    }
    for (int i = 0; i < 4; i++) {
        const int lz1 = SBL_CLZ32(nrgs[i]) - 1;
        const int lz2 = SBL_CLZ32(gains[i]) - 1;
        const std::int32_t g = LSHIFT32(gains[i], lz2);
        const std::int32_t gsq = SMMUL(g, g);
        nrgs[i] = SMMUL(gsq, LSHIFT32(nrgs[i], lz1));
        // Both values are normalised, then multiplied twice with SMMUL (a*b >> 32). The -32 is the
        // two shifts (-64) offset by the gains' two Q16 factors (+32).
        nrgsQ[i] += lz1 + 2 * lz2 - 32;
    }
}

void SBL_find_pred_coefs_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, const std::int16_t* res_pitch) {
    const int sl = psEnc->subfr_length;
    const int order = psEnc->predictLPCOrder;
    std::int32_t invGains_Q16[4], localGains[4], Wght_Q15[4];
    std::int32_t minGain_Q16 = INT32_MAX >> 6;
    for (int k = 0; k < 4; k++) minGain_Q16 = MIN(minGain_Q16, ctrl->Gains_Q16[k]);
    for (int k = 0; k < 4; k++) {
        // Each inverse gain is the smallest gain over this gain, in Q16 and at most 1.0. Example:
        // a gain twice the smallest gives 32768, a weight of 0.25 (8192 in Q15) and a local gain
        // of 2.0.
        invGains_Q16[k] = DIV32_varQ(minGain_Q16, MAX(ctrl->Gains_Q16[k], 1), 16);
        invGains_Q16[k] = MAX(invGains_Q16[k], kMinInverseGain_Q16);
        const std::int32_t t = SMULWW(invGains_Q16[k], invGains_Q16[k]);
        Wght_Q15[k] = t >> 1;
        localGains[k] = DIV32_varQ(1 << 16, invGains_Q16[k], 16);
    }

    std::int16_t LPC_in_pre[SBL_NB_SUBFR * SBL_MAX_ORDER + SBL_MAX_FRAME_LENGTH];
    const std::int16_t* x_frame = psEnc->x_buf + psEnc->frame_length;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        std::int32_t WLTP[SBL_NB_SUBFR * kLtpMatrixSize];
        const std::int16_t* r = res_pitch;
        SBL_find_LTP_FIX(ctrl->LTPCoef_Q14, WLTP, &ctrl->LTPredCodGain_Q7, r, ctrl->pitchL, Wght_Q15, sl);
        if (psEnc->trainingTap && psEnc->trainingTap->ltp)
            psEnc->trainingTap->ltp(psEnc->trainingTap->user, ctrl->LTPCoef_Q14, WLTP, psEnc->mu_LTP_Q8);
        SBL_quant_LTP_gains_FIX(ctrl->LTPCoef_Q14, ctrl->LTPIndex, &ctrl->PERIndex, WLTP, psEnc->mu_LTP_Q8,
                                psEnc->LTPQuantLowComplexity);
        SBL_LTP_scale_ctrl_FIX(psEnc, ctrl);
        // Voiced: the LPC input is the LTP residual, each subframe scaled by its inverse gain.
        SBL_LTP_analysis_filter_FIX(LPC_in_pre, x_frame - order, ctrl->LTPCoef_Q14, ctrl->pitchL, invGains_Q16, sl,
                                    order);
    } else {
        const std::int16_t* xp = x_frame - order;
        std::int16_t* out = LPC_in_pre;
        for (int k = 0; k < 4; k++) {
            // Unvoiced: each block holds a subframe plus its order history samples, the layout
            // find_LPC and residual_energy read.
            SBL_scale_copy_vector16(out, xp, invGains_Q16[k], sl + order);
            out += sl + order;
            xp += sl;
        }
        std::memset(ctrl->LTPCoef_Q14, 0, sizeof(ctrl->LTPCoef_Q14));
        ctrl->LTPredCodGain_Q7 = 0;
        ctrl->LTP_scaleIndex = 0;
        ctrl->LTP_scale_Q14 = 0;
    }

    std::int32_t NLSF_Q15[SBL_MAX_ORDER];
    int interp = kNoInterpolation_Q2;
    SBL_find_LPC_FIX(NLSF_Q15, &interp, psEnc->prev_NLSFq_Q15,
                     psEnc->useInterpolatedNLSFs && !psEnc->first_frame_after_reset, order, LPC_in_pre, sl);
    ctrl->NLSFInterpCoef_Q2 = interp;
    SBL_process_NLSFs_FIX(psEnc, ctrl, NLSF_Q15);
    SBL_residual_energy_FIX(ctrl->ResNrg, ctrl->ResNrgQ, LPC_in_pre, ctrl->PredCoef_Q12, localGains, sl, order);
    // Runs after process_NLSFs, which interpolates from the previous NLSFs still stored here.
    std::memcpy(psEnc->prev_NLSFq_Q15, NLSF_Q15, sizeof(psEnc->prev_NLSFq_Q15));
}

void SBL_process_NLSFs_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int32_t* pNLSF_Q15) {
    const int order = psEnc->predictLPCOrder;
    std::int32_t mu_Q15, fluc_Q16;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        // SMLAWB adds (b x activity) >> 16. Example: voiced at full activity (256) gives mu = 66 -
        // 33 = 33.
        mu_Q15 = SMLAWB(kVoicedNlsfMu_Q15, kVoicedNlsfMuPerActivity, psEnc->speech_activity_Q8);
        fluc_Q16 = SMLAWB(kVoicedFluctuation_Q16, kVoicedFluctuationPerActivity, psEnc->speech_activity_Q8);
    } else {
        mu_Q15 = SMLAWB(kUnvoicedNlsfMu_Q15, kUnvoicedNlsfMuPerActivity, psEnc->speech_activity_Q8);
        fluc_Q16 = SMLAWB(kUnvoicedFluctuation_Q16, kUnvoicedFluctuationPerActivity,
                          psEnc->speech_activity_Q8 + ctrl->sparseness_Q8);
    }
    // Keeps mu positive at high activity.
    mu_Q15 = MAX(mu_Q15, 1);
    std::int32_t W_Q6[SBL_MAX_ORDER];
    SBL_NLSF_VQ_weights_laroia(W_Q6, pNLSF_Q15, order);
    const bool interp = psEnc->useInterpolatedNLSFs == 1 && ctrl->NLSFInterpCoef_Q2 < kNoInterpolation_Q2;
    if (interp) {
        std::int32_t nlsf0[SBL_MAX_ORDER], W0[SBL_MAX_ORDER];
        SBL_interpolate(nlsf0, psEnc->prev_NLSFq_Q15, pNLSF_Q15, ctrl->NLSFInterpCoef_Q2, order);
        SBL_NLSF_VQ_weights_laroia(W0, nlsf0, order);
        const std::int32_t f = (ctrl->NLSFInterpCoef_Q2 * ctrl->NLSFInterpCoef_Q2) << 11;
        // Blends half the new weights with the interpolated ones scaled by k^2 / 32. Example: k =
        // 2 gives W/2 + W0/8.
        for (int i = 0; i < order; i++) W_Q6[i] = SMLAWB(W_Q6[i] >> 1, W0[i], f);
    }
    if (psEnc->trainingTap && psEnc->trainingTap->nlsf)
        psEnc->trainingTap->nlsf(psEnc->trainingTap->user, ctrl->sigtype, order, pNLSF_Q15, W_Q6, mu_Q15);
    int idx[SBL_NLSF_MAX_STAGES];
    SBL_NLSF_MSVQ_encode_FIX(idx, pNLSF_Q15, psEnc->psNLSF_CB[ctrl->sigtype], psEnc->prev_NLSFq_Q15, W_Q6, mu_Q15,
                             fluc_Q16, psEnc->NLSF_MSVQ_Survivors, order, psEnc->first_frame_after_reset);
    for (int s = 0; s < SBL_NLSF_MAX_STAGES; s++) ctrl->NLSFIndices[s] = idx[s];
    // PredCoef_Q12[1] is the second-half predictor; the first half uses the interpolated NLSFs, or
    // a copy when not interpolating.
    SBL_NLSF2A_stable(ctrl->PredCoef_Q12[1], pNLSF_Q15, order);
    if (interp) {
        std::int32_t nlsf0[SBL_MAX_ORDER];
        SBL_interpolate(nlsf0, psEnc->prev_NLSFq_Q15, pNLSF_Q15, ctrl->NLSFInterpCoef_Q2, order);
        SBL_NLSF2A_stable(ctrl->PredCoef_Q12[0], nlsf0, order);
    } else {
        std::memcpy(ctrl->PredCoef_Q12[0], ctrl->PredCoef_Q12[1], order * sizeof(std::int16_t));
    }
}

void SBL_process_gains_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl) {
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        const std::int32_t s_Q16 = -SBL_sigm_Q15(RSHIFT_ROUND(ctrl->LTPredCodGain_Q7 - 1536, 4));
        // Voiced gains drop as the LTP coding gain rises: the negated sigmoid, read as Q16, scales
        // each gain down.
        for (int k = 0; k < 4; k++) ctrl->Gains_Q16[k] = SMLAWB(ctrl->Gains_Q16[k], ctrl->Gains_Q16[k], s_Q16);
    }
    const std::int32_t invMax_Q16 =
        SBL_log2lin(SMULWB(8832 - ctrl->current_SNR_dB_Q7, 21627)) / psEnc->subfr_length;
    for (int k = 0; k < 4; k++) {
        std::int32_t part = SMULWW(ctrl->ResNrg[k], invMax_Q16);
        const int q = ctrl->ResNrgQ[k];
        // Brings each residual energy term to a common scale; shifts of 32 or more give 0.
        if (q > 0)
            part = q < 32 ? RSHIFT_ROUND(part, q) : 0;
        else if (q < 0)
            part = LSHIFT_SAT32(part, -q);
        const std::int32_t gain = ctrl->Gains_Q16[k];
        std::int32_t gSq = ADD_SAT32(part, SMMUL(gain, gain));
        // Small sums are redone with a Q16 sum so the root keeps precision: sqrt gives Q8, and <<
        // 8 restores Q16.
        if (gSq < 32767) {
            gSq = SMLAWW(LSHIFT32(part, 16), gain, gain);
            ctrl->Gains_Q16[k] = LSHIFT_SAT32(SQRT_APPROX(gSq), 8);
        } else {
            ctrl->Gains_Q16[k] = LSHIFT_SAT32(SQRT_APPROX(gSq), 16);
        }
    }
    SBL_gains_quant(ctrl->GainsIndices, ctrl->Gains_Q16, &psEnc->sShape.LastGainIndex, psEnc->nFramesInPayloadBuf);
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED)
        ctrl->QuantOffsetType = ctrl->LTPredCodGain_Q7 + (ctrl->input_tilt_Q15 >> 8) > 128 ? 0 : 1;
    const std::int32_t b = ctrl->sigtype == SBL_SIG_TYPE_VOICED ? 205 : 410;
    const std::int32_t c = ctrl->sigtype == SBL_SIG_TYPE_VOICED ? 1229 : 1638;
    // Lambda falls with speech activity and with input and coding quality, and rises with offset
    // type 1 by b.
    ctrl->Lambda_Q10 = 1229 - SMULWB(104858, psEnc->speech_activity_Q8) - SMULWB(c, ctrl->input_quality_Q14) +
                       SMULBB(b, ctrl->QuantOffsetType) - SMULWB(410, ctrl->coding_quality_Q14);
}
