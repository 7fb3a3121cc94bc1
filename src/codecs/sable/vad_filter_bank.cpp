#include "codecs/sable/vad_filter_bank.h"

#include "codecs/sable/resampler_allpass.h"

// Low = ½[A0(z²) + z⁻¹A1(z²)], high = ½[A0(z²) − z⁻¹A1(z²)]: the later
// sample of each pair takes the undelayed branch A0 (a ≈ 0.165), the earlier
// one the delayed branch A1 (a ≈ 0.629).
void SBL_ana_filt_bank_1(const int16_t* in, int32_t* state, int16_t* low, int16_t* high,
                         int32_t n) {
    for (int32_t k = 0; k < n / 2; ++k) {
        const int32_t delayed = SBL_allpass_large(&state[0], in[2 * k] << 10, A_fb1_21);
        const int32_t direct = SBL_allpass_small(&state[1], in[2 * k + 1] << 10, A_fb1_20);
        low[k] = SBL_SAT16(SBL_RSHIFT_ROUND(direct + delayed, 11));
        high[k] = SBL_SAT16(SBL_RSHIFT_ROUND(direct - delayed, 11));
    }
}
