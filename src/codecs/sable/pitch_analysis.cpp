/*
 * Estimates a frame's pitch lags in three stages. The 40 ms window is brought to 8 kHz and then 4
 * kHz, and a normalised correlation search at 4 kHz keeps the strongest lags. These are refined at
 * 8 kHz against per-subframe lag contours, with short-lag and previous-lag biases. Above 8 kHz, a
 * final full-rate search tries neighbouring lags and contours by correlation-to-energy ratio.
 * Before each stage, SBL_FIX_P_Ana_find_scaling picks a right shift so sums of squares stay within
 * 30 bits. The core returns 1 with zeroed outputs for unvoiced frames; otherwise it returns 0 with
 * per-subframe lags, a lag index and a contour index.
 */
#include "pitch_analysis.h"

#include <cstring>

#include "dsp_filters.h"
#include "fixed_point.h"
#include "numeric_helpers.h"
#include "resampler.h"
#include "sable_tables.h"

namespace {
// The analysis window is 40 ms: 20 ms of history and the frame.
constexpr int kWindowMs = 40;
constexpr int kMinLagMs = 2;
constexpr int kWindow8k = kWindowMs * 8;
constexpr int kWindow4k = kWindowMs * 4;
constexpr int kSfLen4k = 40;  // block of the 4 kHz stage (10 ms)
constexpr int kSfLen8k = 40;  // block of the 8 kHz stage (5 ms)
constexpr int kMinLag4k = 8;
constexpr int kMaxLag4k = 72;
constexpr int kMinLag8k = 16;
constexpr int kMaxLag8k = 144;
constexpr int kLagMargin8k = 4;             // the stage-2 contours reach 4 lags either side
constexpr int kLagSlots8k = kMaxLag8k + 6;  // lag-indexed rows, with room past the largest lag
// Number of 4 kHz lags searched, 8 through 72.
constexpr int kCorrSize = kMaxLag4k - kMinLag4k + 1;
constexpr int kFirstCandidates = 5;  // stage-1 candidates kept: 5 + complexity
constexpr int kMaxCandidates = 8;
constexpr std::int32_t kNormaliserFloor = 1000;  // keeps silent stretches from dividing by almost nothing
constexpr int kShortLagBiasShift = 4;            // stage 1: each lag's correlation less lag / 4096 of itself
constexpr int kUnvoicedEnergyShift = 6;          // unvoiced when the best correlation^2 is below energy / 64
constexpr int kShortlagBias_Q15 = 6554;  // weight of the short-lag preference per log2 of lag
constexpr int kPrevlagBias_Q15 = 26216;
constexpr int kFlatcontourBias_Q20 = 52429;
constexpr int kPrevLagBiasKnee = 64;  // the previous-lag bias grows as t / (t + 64) with the squared log distance
constexpr int kStage3Neighbours = 2;  // lags tried on either side of the stage-2 estimate
constexpr int kFlattestContour = SBL_PITCH_EST_NB_CBKS_STAGE3_MAX / 2;
constexpr int kStage3RatioQ = 13;
// Scaling: a sum of squares must stay below 2^31 (with a bit to spare: 30).
constexpr int kFullScaleSquareBits = 30;
constexpr int kSumBits = 17;  // log2 of a sum's length, counted as 17 - clz16(length)
// Gives each contour of the complexity's slice its five values around the
// contour's lag offset in subframe k.
void spreadOverContours(SBL_stage3_values out, const std::int32_t* scratch, int k, int lo, int complexity) {
    const int cbOffset = SBL_cbk_offsets_stage3[complexity];
    const int cbSize = SBL_cbk_sizes_stage3[complexity];
    for (int i = cbOffset; i < cbOffset + cbSize; i++) {
        // d turns the contour's lag into a scratch index, where entry 0 is lag lo.
        const int d = SBL_CB_lags_stage3[k][i] - lo;
        for (int j = 0; j < SBL_PITCH_EST_STAGE3_LAGS; j++) out[k][i][j] = scratch[d + j];
    }
}

}  // namespace

// Returns the right shift that keeps a sum of sum_sqr_len squares within 30 bits, counting the
// bits of the largest square plus the bits of the length. For example, x_max = 1000 (20 bits
// squared) and length 80 (8 more bits) give 28, so no shift. x_max = 4000 (24 bits) gives 32, so a
// shift of 2. Full-scale samples count as 30 bits.
int SBL_FIX_P_Ana_find_scaling(const std::int16_t* signal, int signal_length, int sum_sqr_len) {
    const std::int32_t x_max = SBL_int16_array_maxabs(signal, signal_length);
    int nbits;
    if (x_max < INT16_MAX)
        nbits = 32 - SBL_CLZ32(SMULBB(x_max, x_max));
    else
        nbits = kFullScaleSquareBits;
    nbits += kSumBits - SBL_CLZ16(static_cast<std::int16_t>(sum_sqr_len));
    return nbits <= kFullScaleSquareBits ? 0 : nbits - kFullScaleSquareBits;
}

// For each subframe, correlates it with the signal start_lag + j samples earlier, for every j in
// that subframe's lag range at this complexity, then hands the values to each contour. signal must
// hold the history subframes, the frame, and start_lag + hi samples before each subframe.
void SBL_FIX_P_Ana_calc_corr_st3(SBL_stage3_values out, const std::int16_t* signal, int start_lag, int sf_length,
                                 int complexity) {
    const std::int16_t* target = &signal[SBL_NB_SUBFR * sf_length];  // the frame after 20 ms of history
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        std::int32_t scratch[SBL_PITCH_EST_STAGE3_MAX_LAG_RANGE];
        const int lo = SBL_Lag_range_stage3[complexity][k][0];
        const int hi = SBL_Lag_range_stage3[complexity][k][1];
        int n = 0;
        for (int j = lo; j <= hi; j++) {
            const std::int16_t* basis = target - (start_lag + j);
            scratch[n++] = SBL_inner_prod_aligned(target, basis, sf_length);
        }
        spreadOverContours(out, scratch, k, lo, complexity);
        target += sf_length;
    }
}

// Energies of the lagged segments over the same lags. Each step moves the segment one sample
// earlier, so it drops the square of the old last sample and adds the square of the new first one
// instead of recomputing.
void SBL_FIX_P_Ana_calc_energy_st3(SBL_stage3_values out, const std::int16_t* signal, int start_lag,
                                   int sf_length, int complexity) {
    const std::int16_t* target = &signal[SBL_NB_SUBFR * sf_length];  // the frame after 20 ms of history
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        std::int32_t scratch[SBL_PITCH_EST_STAGE3_MAX_LAG_RANGE];
        const int lo = SBL_Lag_range_stage3[complexity][k][0];
        const int hi = SBL_Lag_range_stage3[complexity][k][1];
        const std::int16_t* basis = target - (start_lag + lo);
        std::int32_t energy = SBL_inner_prod_aligned(basis, basis, sf_length);
        scratch[0] = energy;
        int n = 1;
        for (int i = 1; i < hi - lo + 1; i++) {
            energy = SUB32(energy, SMULBB(basis[sf_length - i], basis[sf_length - i]));
            energy = ADD_SAT32(energy, SMULBB(basis[-i], basis[-i]));
            scratch[n++] = energy;
        }
        spreadOverContours(out, scratch, k, lo, complexity);
        target += sf_length;
    }
}

int SBL_pitch_analysis_core(const std::int16_t* signal, int* pitch_out, int* lagIndex, int* contourIndex,
                            int* LTPCorr_Q15, int prevLag, std::int32_t search_thres1_Q16, int search_thres2_Q15,
                            int Fs_kHz, int complexity) {
    const int frame_length = kWindowMs * Fs_kHz;
    const int sf_length = SBL_SUBFR_MS * Fs_kHz;
    const int min_lag = kMinLagMs * Fs_kHz;
    const int max_lag = SBL_MAX_PITCH_LAG_MS * Fs_kHz;

    std::int16_t s8[kWindow8k], s4[kWindow4k];
    std::int32_t filt[8] = {};
    // Brings the window to 8 kHz; any other rate is copied unchanged as 8 kHz.
    if (Fs_kHz == 16) {
        SBL_resampler_down2(filt, s8, signal, frame_length);
    } else if (Fs_kHz == 12) {
        SBL_resampler_down2_3(filt, s8, signal, frame_length);
    } else if (Fs_kHz == 24) {
        SBL_resampler_down3(filt, s8, signal, frame_length);
    } else {
        std::memcpy(s8, signal, kWindow8k * sizeof(std::int16_t));
    }
    // The filter state is cleared so the 4 kHz pass does not inherit the first resampler's state.
    std::memset(filt, 0, sizeof(filt));
    SBL_resampler_down2(filt, s4, s8, kWindow8k);
    // Each 4 kHz sample becomes the saturated sum of itself and the sample before. The loop runs
    // from the end so each sum uses the earlier sample before it is overwritten.
    for (int i = kWindow4k - 1; i > 0; i--) s4[i] = SAT16(s4[i] + s4[i - 1]);

    // Stage 1 at 4 kHz: the frame (second half of the window) in two blocks.
    const int frame4k = kWindow4k / 2;
    int shift = SBL_FIX_P_Ana_find_scaling(s4, kWindow4k, frame4k);
    if (shift > 0)
        for (int i = 0; i < kWindow4k; i++) s4[i] = static_cast<std::int16_t>(s4[i] >> shift);

    // Rows of C are subframes (4 kHz blocks in stage 1, which fills two rows), and columns are
    // lags.
    std::int16_t C[SBL_NB_SUBFR][kLagSlots8k];
    std::memset(C, 0, sizeof(C));
    const std::int16_t* target = s4 + frame4k;
    for (int k = 0; k < frame4k / kSfLen4k; k++) {
        // Normalised correlation: cross / sqrt(basis energy + 1000). Each later lag moves the
        // basis one sample earlier, and the energy gains the new first square and loses the square
        // that left the end.
        const std::int16_t* basis = target - kMinLag4k;
        std::int32_t cross = SBL_inner_prod_aligned(target, basis, kSfLen4k);
        std::int32_t norm = SBL_inner_prod_aligned(basis, basis, kSfLen4k);
        norm = ADD_SAT32(norm, kNormaliserFloor);
        std::int32_t t = cross / (SQRT_APPROX(norm) + 1);
        C[k][kMinLag4k] = SAT16(t);
        for (int d = kMinLag4k + 1; d <= kMaxLag4k; d++) {
            basis--;
            cross = SBL_inner_prod_aligned(target, basis, kSfLen4k);
            norm = ADD_SAT32(norm, SMULBB(basis[0], basis[0]) - SMULBB(basis[kSfLen4k], basis[kSfLen4k]));
            t = norm > 0 ? cross / (SQRT_APPROX(norm) + 1) : cross;
            C[k][d] = SAT16(t);
        }
        target += kSfLen4k;
    }
    std::int16_t Cc[kCorrSize];
    // Averages the two blocks and subtracts lag x 16 / 65536 of the result. For example, lag 64
    // loses 1/64 of its value.
    for (int d = kMaxLag4k; d >= kMinLag4k; d--) {
        std::int32_t s = (C[0][d] + C[1][d]) >> 1;
        s = SMLAWB(s, s, -(d << kShortLagBiasShift));
        Cc[d - kMinLag4k] = SAT16(s);
    }
    const int nCand = kFirstCandidates + complexity;
    int dSrt[kMaxCandidates];
    // After the partial sort, Cc[0..nCand) holds the highest values in decreasing order, and dSrt
    // holds their positions (lag - 8).
    SBL_insertion_sort_decreasing_int16(Cc, dSrt, kCorrSize, nCand);
    const std::int32_t best = Cc[0];

    std::int32_t energy = SBL_inner_prod_aligned(s4 + frame4k, s4 + frame4k, frame4k) + kNormaliserFloor;
    // best <= 0 is tested too, because a negative best would otherwise pass the squared
    // comparison.
    if ((energy >> kUnvoicedEnergyShift) > best * best || best <= 0) {
        std::memset(pitch_out, 0, SBL_NB_SUBFR * sizeof(int));
        *LTPCorr_Q15 = 0;
        *lagIndex = 0;
        *contourIndex = 0;
        return 1;
    }
    // Candidates stay while above search_thres1 times the best; because the list is sorted, the
    // first failure ends it. The kept positions become 8 kHz lags: for example, position 24 is 4
    // kHz lag 32, which is 8 kHz lag 64.
    const std::int32_t thr = SMULWB(search_thres1_Q16, best);
    int length = 0;
    for (int i = 0; i < nCand; i++) {
        if (Cc[i] > thr) {
            dSrt[i] = (dSrt[i] + kMinLag4k) << 1;
            length++;
        } else {
            break;
        }
    }

    // The 8 kHz search covers each candidate and its neighbours; the
    // correlations also cover the contour offsets around them.
    bool searchMark[kLagSlots8k] = {};
    bool corrMark[kLagSlots8k] = {};
    // Each candidate marks its lag and the lag on either side for the search, and four lags on
    // either side for correlation. Overlapping candidates therefore share one computation per lag.
    for (int i = 0; i < length; i++) {
        for (int d = dSrt[i] - 1; d <= dSrt[i] + 1; d++)
            if (d >= kMinLag8k && d <= kMaxLag8k) searchMark[d] = true;
        for (int d = dSrt[i] - kLagMargin8k; d <= dSrt[i] + kLagMargin8k; d++)
            if (d >= kMinLag8k - kLagMargin8k && d <= kMaxLag8k + kLagMargin8k) corrMark[d] = true;
    }
    int searchList[kLagSlots8k];
    int nSearch = 0;
    for (int d = kMinLag8k; d <= kMaxLag8k; d++)
        if (searchMark[d]) searchList[nSearch++] = d;
    int corrList[kLagSlots8k];
    int nCorr = 0;
    for (int d = kMinLag8k - kLagMargin8k; d <= kMaxLag8k + kLagMargin8k; d++)
        if (corrMark[d]) corrList[nCorr++] = d;

    // Stage 2 at 8 kHz.
    shift = SBL_FIX_P_Ana_find_scaling(s8, kWindow8k, kSfLen8k);
    if (shift > 0)
        for (int i = 0; i < kWindow8k; i++) s8[i] = static_cast<std::int16_t>(s8[i] >> shift);
    std::memset(C, 0, sizeof(C));
    target = s8 + kWindow8k / 2;
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        const std::int32_t eTarget = SBL_inner_prod_aligned(target, target, kSfLen8k);
        for (int j = 0; j < nCorr; j++) {
            const int d = corrList[j];
            const std::int16_t* basis = target - d;
            const std::int32_t cross = SBL_inner_prod_aligned(target, basis, kSfLen8k);
            // Only positive correlations are stored; the others stay 0. The value is cross^2 /
            // (max energy x min energy) in Q15, formed by two divisions. First r = cross / max(eT,
            // eB) in Q15, then cross x r / min(eT, eB), with each numerator normalised by up to 15
            // bits.
            if (cross > 0) {
                const std::int32_t eBasis = SBL_inner_prod_aligned(basis, basis, kSfLen8k);
                int s = MIN(SBL_CLZ32(cross) - 1, 15);
                std::int32_t r = LSHIFT32(cross, s) / ((MAX(eTarget, eBasis) >> (15 - s)) + 1);
                r = static_cast<std::int16_t>(r);
                const std::int32_t m = SAT32(2LL * SMULWB(cross, r));
                const int s2 = MIN(SBL_CLZ32(m) - 1, 15);
                const std::int32_t c = LSHIFT32(m, s2) / ((MIN(eTarget, eBasis) >> (15 - s2)) + 1);
                C[k][d] = SAT16(c);
            }
        }
        target += kSfLen8k;
    }

    // The previous lag is taken to 8 kHz before its log2, so it is compared with stage-2 lags on
    // the same scale. For example, 120 at 16 kHz becomes 60.
    std::int32_t prevLagLog2_Q7 = 0;
    if (prevLag > 0) {
        int p = prevLag;
        if (Fs_kHz == 12) p = (p << 1) / 3;
        else if (Fs_kHz == 16) p >>= 1;
        else if (Fs_kHz == 24) p /= 3;
        prevLagLog2_Q7 = SBL_lin2log(p);
    }
    // thres2 squared, moved from Q30 to Q17.
    const std::int32_t corrThres_Q15 = SMULBB(search_thres2_Q15, search_thres2_Q15) >> 13;
    const int nCb = (Fs_kHz == 8 && complexity > 0) ? SBL_PITCH_EST_NB_CBKS_STAGE2_EXT : SBL_PITCH_EST_NB_CBKS_STAGE2;
    int lag = -1;
    int CBimax = 0;
    std::int32_t CCmax = INT32_MIN, CCmaxB = INT32_MIN;
    for (int i = 0; i < nSearch; i++) {
        const int d = searchList[i];
        std::int32_t sums[SBL_PITCH_EST_NB_CBKS_STAGE2_EXT];
        // For the searched lag, each contour sums C over the subframes at the lag plus that
        // subframe's offset. Offsets that land outside the row are left out.
        for (int j = 0; j < nCb; j++) {
            sums[j] = 0;
            for (int k = 0; k < SBL_NB_SUBFR; k++) {
                const int dd = d + SBL_CB_lags_stage2[k][j];
                if (dd >= 0 && dd < kLagSlots8k) sums[j] += C[k][dd];
            }
        }
        std::int32_t newMax = INT32_MIN;
        int newIx = 0;
        for (int j = 0; j < nCb; j++) {
            if (sums[j] > newMax) {
                newMax = sums[j];
                newIx = j;
            }
        }
        const std::int32_t lagLog2_Q7 = SBL_lin2log(d);
        std::int32_t biased = newMax - ((lagLog2_Q7 * 4 * kShortlagBias_Q15) >> 7);
        // The previous-lag penalty is scaled by *LTPCorr_Q15 as the caller passed it, before this
        // call overwrites it.
        if (prevLag > 0) {
            std::int32_t delta = lagLog2_Q7 - prevLagLog2_Q7;
            delta = static_cast<std::int16_t>(delta);
            const std::int32_t t = (delta * delta) >> 7;
            const std::int32_t bias = (*LTPCorr_Q15 * kPrevlagBias_Q15) >> 15;
            biased -= (t * bias) / (t + kPrevLagBiasKnee);
        }
        if (biased > CCmaxB && newMax > corrThres_Q15 && SBL_CB_lags_stage2[0][newIx] <= kMinLag8k) {
            CCmaxB = biased;
            CCmax = newMax;
            lag = d;
            CBimax = newIx;
        }
    }
    if (lag == -1) {
        std::memset(pitch_out, 0, SBL_NB_SUBFR * sizeof(int));
        *LTPCorr_Q15 = 0;
        *lagIndex = 0;
        *contourIndex = 0;
        return 1;
    }
    *LTPCorr_Q15 = SQRT_APPROX(LSHIFT32(MAX(CCmax, 0), 13));

    // At 8 kHz, stage 2 is final: each subframe's lag is the winner plus that subframe's contour
    // offset, limited to [min_lag, max_lag].
    if (Fs_kHz == 8) {
        for (int k = 0; k < SBL_NB_SUBFR; k++)
            pitch_out[k] = LIMIT(lag + SBL_CB_lags_stage2[k][CBimax], min_lag, max_lag);
        *lagIndex = lag - kMinLag8k;
        *contourIndex = CBimax;
        return 0;
    }

    // Stage 3 at the full rate.
    std::int16_t scaled[kWindowMs * SBL_MAX_FS_KHZ];
    // When scaling is needed, stage 3 reads a shifted copy, so the caller's const buffer is left
    // as it is.
    const std::int16_t* sig = signal;
    shift = SBL_FIX_P_Ana_find_scaling(signal, frame_length, sf_length);
    if (shift > 0) {
        for (int i = 0; i < frame_length; i++) scaled[i] = static_cast<std::int16_t>(signal[i] >> shift);
        sig = scaled;
    }
    // Maps the 8 kHz lag to the full rate by x1.5, x2 or x3. For example, 8 kHz lag 64 becomes 128
    // at 16 kHz, and then up to two neighbours on each side are tried within [min_lag, max_lag].
    if (Fs_kHz == 12) lag = (lag * 3) >> 1;
    else if (Fs_kHz == 16) lag <<= 1;
    else lag *= 3;
    lag = LIMIT(lag, min_lag, max_lag);
    const int startLag = MAX(lag - kStage3Neighbours, min_lag);
    const int endLag = MIN(lag + kStage3Neighbours, max_lag);
    SBL_stage3_values cross3;
    SBL_stage3_values energy3;
    SBL_FIX_P_Ana_calc_corr_st3(cross3, sig, startLag, sf_length, complexity);
    SBL_FIX_P_Ana_calc_energy_st3(energy3, sig, startLag, sf_length, complexity);
    // The contour penalty shrinks as the lag grows; for example, lag 128 gives 52429 / 128 = 409.
    const std::int32_t contourBias = kFlatcontourBias_Q20 / lag;
    const int cbOffset = SBL_cbk_offsets_stage3[complexity];
    const int cbSize = SBL_cbk_sizes_stage3[complexity];
    std::int32_t bestVal = INT32_MIN;
    int bestLag = lag;
    int bestJ = kFlattestContour;
    bool found = false;
    for (int d = startLag; d <= endLag; d++) {
        const int off = d - startLag;
        for (int j = cbOffset; j < cbOffset + cbSize; j++) {
            std::int32_t cross = 0, en = 0;
            for (int k = 0; k < SBL_NB_SUBFR; k++) {
                cross += cross3[k][j][off] >> 2;  // / 4: the sum of four stays within 32 bits
                en += energy3[k][j][off] >> 2;
            }
            std::int32_t value = 0;
            if (cross > 0) {
                // ratio = cross / energy in Q13. Multiplying by cross and shifting up 3 gives
                // about cross^2 / energy.
                const std::int32_t ratio = DIV32_varQ(cross, en + 1, kStage3RatioQ);
                value = SMULWB(cross, SAT16(ratio));
                value = LSHIFT_SAT32(value, 3);  // Q13 product back to Q16
                // Contours far from the flattest one lose (Q20 bias x distance^2 >> 5 is Q15).
                const std::int32_t diff = j - kFlattestContour;
                // For example, with bias 409 and a contour 3 from the flattest, 409 x 9 >> 5 =
                // 115. The value is then scaled by (32767 - 115) / 32768 once the doubling below
                // is counted.
                value = SMULWB(value, INT16_MAX - ((contourBias * diff * diff) >> 5));
                value = LSHIFT_SAT32(value, 1);
            }
            // Non-positive correlations score 0. The first candidate whose first-subframe lag
            // stays within max_lag is always taken, so the winner is always a pair that passed
            // this check.
            if ((!found || value > bestVal) && d + SBL_CB_lags_stage3[0][j] <= max_lag) {
                bestVal = value;
                bestLag = d;
                bestJ = j;
                found = true;
            }
        }
    }
    // lagIndex is counted from min_lag at the full rate, whereas the 8 kHz case counts from
    // kMinLag8k.
    for (int k = 0; k < SBL_NB_SUBFR; k++)
        pitch_out[k] = LIMIT(bestLag + SBL_CB_lags_stage3[k][bestJ], min_lag, max_lag);
    *lagIndex = bestLag - min_lag;
    *contourIndex = bestJ;
    return 0;
}
