/*
 * Turns four subframe gains into level indices and back. The encoder maps each gain's log2 to a
 * level and sends either an absolute level (first subframe when conditional is 0) or a clamped
 * step from *prev_ind; the decoder replays the same accumulation. Both rebuild gain_Q16 from
 * *prev_ind through dequant, so encoder and decoder gains agree when they start from the same
 * *prev_ind.
 */
#include "gain_quant.h"

#include "fixed_point.h"
#include "numeric_helpers.h"

namespace {
constexpr int kNLevels = 64;
constexpr int kMinDelta = -4;
constexpr int kMaxDelta = 40;
constexpr std::int32_t kOffset = 2176;   // lowest gain, log2 Q7
constexpr std::int32_t kScale = 2420;    // levels per log2 unit, Q16
constexpr std::int32_t kInvScale = 1774673;
constexpr std::int32_t kMaxLog = 3967;

std::int32_t dequant(int prev) { return SBL_log2lin(MIN((SMULWB(kInvScale, prev) + kOffset), kMaxLog)); }
}  // namespace

void SBL_gains_quant(int ind[4], std::int32_t gain_Q16[4], int* prev_ind, int conditional) {
    for (int k = 0; k < 4; k++) {
        // Level = (log2 gain - kOffset) x kScale >> 16, with 64-bit products so the Q16 multiply
        // cannot overflow 32 bits.
        ind[k] = static_cast<int>(((SBL_lin2log(gain_Q16[k]) * std::int64_t(kScale)) - kOffset * std::int64_t(kScale)) >> 16);
        // Rounding down would make the gain drift lower.
        if (ind[k] < *prev_ind) ind[k]++;
        if (k == 0 && conditional == 0) {
            ind[k] = LIMIT(ind[k], 0, kNLevels - 1);
            // Even an absolute level may fall at most 4 below the previous one.
            ind[k] = MAX(ind[k], *prev_ind + kMinDelta);
            *prev_ind = ind[k];
        } else {
            ind[k] = LIMIT(ind[k] - *prev_ind, kMinDelta, kMaxDelta);
            *prev_ind += ind[k];
            // Steps are sent shifted by -kMinDelta, so the index lies in 0..44.
            ind[k] -= kMinDelta;
        }
        gain_Q16[k] = dequant(*prev_ind);
    }
}

void SBL_gains_dequant(std::int32_t gain_Q16[4], const int ind[4], int* prev_ind, int conditional) {
    for (int k = 0; k < 4; k++) {
        if (k == 0 && conditional == 0)
            *prev_ind = ind[k];
        else
            *prev_ind += ind[k] + kMinDelta;
        gain_Q16[k] = dequant(*prev_ind);
    }
}
