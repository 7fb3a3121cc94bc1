/*
 * Post-filters decoded speech subframe by subframe. The speech is inverse-filtered by A(z/0.55)
 * into a residual kept with PIT_MAX history samples, and a long-term filter around the decoded
 * delay is applied to it. Tilt is then compensated by a first-order pre-emphasis, and the result
 * is synthesised through 1/A(z/0.70) and rescaled by agc towards the input energy. The residual
 * histories, synthesis memory, pre-emphasis sample and smoothed gain persist in post_filter_state,
 * so Init_Post_Filter must run before the first frame.
 */
#include "codecs/g729a/post_filter.h"

#include <cstring>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/lpc_math.h"

namespace pv::g729a {

namespace {

constexpr Word16 GAMMA2_PST = 18022;  // 0.55 in Q15
constexpr Word16 GAMMA1_PST = 22938;  // 0.70
constexpr Word16 MU = 26214;          // 0.8, tilt compensation
constexpr Word16 AGC_FAC = 29491;     // 0.9
constexpr Word16 AGC_FAC1 = 3276;     // 0.1 (= 1 - 0.9 as the Q15 rounding gives it)
constexpr Word16 GAMMAP = 16384;      // 0.5, long-term post-filter weight
constexpr Word16 INV_GAMMAP = 21845;  // 1 / (1 + 0.5)
constexpr Word16 GAMMAP_2 = 10923;    // 0.5 / (1 + 0.5)
constexpr int L_H = 22;               // impulse response length for the tilt

void pit_pst_filt(const Word16* signal, const Word16* scal_sig, int t0_min, int t0_max, Word16* signal_pst) {
    Word32 cor_max = MIN_32;
    int best = t0_min;
    for (int i = t0_min; i <= t0_max; ++i) {
        // Correlates the residual scaled down two bits; ties keep the shorter delay.
        const Word32 corr = Dot_Product(scal_sig, scal_sig - i, L_SUBFR);
        if (corr > cor_max) {
            cor_max = corr;
            best = i;
        }
    }
    const Word32 ener = L_add(Dot_Product(scal_sig - best, scal_sig - best, L_SUBFR), 1);
    const Word32 ener0 = L_add(Dot_Product(scal_sig, scal_sig, L_SUBFR), 1);
    if (cor_max < 0) cor_max = 0;

    Word32 largest = cor_max;
    if (ener > largest) largest = ener;
    if (ener0 > largest) largest = ener0;
    // One shift for all three values keeps their ratios when rounded to 16 bits.
    const Word16 j = norm_l(largest);
    Word16 cmax = round16(L_shl(cor_max, j));
    Word16 en = round16(L_shl(ener, j));
    const Word16 en0 = round16(L_shl(ener0, j));

    Word16 g0, gain;
    const Word32 L_temp = L_sub(L_mult(cmax, cmax), L_shr(L_mult(en, en0), 1));
    // cmax^2 < en*en0/2 means a normalised correlation below about 0.71, and then no long-term
    // filtering is applied.
    if (L_temp < 0) {
        g0 = MAX_16;
        gain = 0;
    } else if (cmax > en) {
        g0 = INV_GAMMAP;
        gain = GAMMAP_2;
    } else {
        // Halving both keeps the numerator within den for div_s. The result is gain = 0.5 g / (1 +
        // 0.5 g) with g = cmax / en, so g = 0.5 gives 0.2.
        cmax = shr(mult(cmax, GAMMAP), 1);
        en = shr(en, 1);
        const Word16 den = add(cmax, en);
        if (den <= 0) {
            g0 = MAX_16;
            gain = 0;
        } else {
            gain = div_s(cmax, den);
            g0 = sub(MAX_16, gain);
        }
    }
    for (int k = 0; k < L_SUBFR; ++k) {
        signal_pst[k] = add(mult(g0, signal[k]), mult(gain, signal[k - best]));
    }
}

void preemphasis(post_filter_state* st, Word16* signal, Word16 g, int L) {
    const Word16 last = signal[L - 1];
    // Runs backwards so each sample subtracts its unfiltered predecessor; mem_pre carries the last
    // unfiltered sample to the next call.
    for (int i = L - 1; i > 0; --i) signal[i] = sub(signal[i], mult(g, signal[i - 1]));
    signal[0] = sub(signal[0], mult(g, st->mem_pre));
    st->mem_pre = last;
}

Word32 quarter_energy(const Word16* x, int l) {
    std::int64_t s = 0;
    for (int i = 0; i < l; ++i) {
        // Each sample is shifted down two bits before squaring, so the sum is one sixteenth of the
        // energy, then doubled and saturated to 32 bits.
        const Word32 v = x[i] >> 2;
        s += v * v;
    }
    return sat32(s << 1);
}

void agc(post_filter_state* st, const Word16* sig_in, Word16* sig_out, int l) {
    Word32 s = quarter_energy(sig_out, l);
    // Silent output leaves sig_out unchanged and resets the smoothed gain to 0.
    if (s == 0) {
        st->past_gain = 0;
        return;
    }
    Word16 exp = static_cast<Word16>(norm_l(s) - 1);
    const Word16 gain_out = round16(L_shl(s, exp));

    s = quarter_energy(sig_in, l);
    Word16 g0;
    if (s == 0) {
        g0 = 0;
    } else {
        const Word16 i = norm_l(s);
        const Word16 gain_in = round16(L_shl(s, i));
        exp = sub(exp, i);
        // sqrt(energy in / energy out) in Q12, times 0.1.
        s = L_deposit_l(div_s(gain_out, gain_in));
        s = L_shl(s, 7);
        s = L_shr(s, exp);
        s = Inv_sqrt(s);
        g0 = mult(round16(L_shl(s, 9)), AGC_FAC1);
    }
    Word16 gain = st->past_gain;
    for (int i = 0; i < l; ++i) {
        // gain = 0.9 gain + g0 converges to g0 / 0.1, the square-root energy ratio. The shift by 3
        // after L_mult treats the gain as Q12.
        gain = add(mult(gain, AGC_FAC), g0);
        sig_out[i] = extract_h(L_shl(L_mult(sig_out[i], gain), 3));
    }
    st->past_gain = gain;
}

}  // namespace

void Init_Post_Filter(post_filter_state* st) {
    std::memset(st->res2_buf, 0, sizeof st->res2_buf);
    st->res2 = PIT_MAX;
    std::memset(st->scal_res2_buf, 0, sizeof st->scal_res2_buf);
    st->scal_res2 = PIT_MAX;
    std::memset(st->mem_syn_pst, 0, sizeof st->mem_syn_pst);
    st->mem_pre = 0;
    st->past_gain = ONE_Q12;
}

void Post_Filter(post_filter_state* st, Word16* syn, const Word16* Az_4, const Word16* T) {
    Word16 syn_pst[L_FRAME];
    Word16* res2 = st->res2_buf + st->res2;
    Word16* scal_res2 = st->scal_res2_buf + st->scal_res2;
    const Word16* Az = Az_4;
    for (int i_subfr = 0, k = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR, Az += MP1, ++k) {
        // A window of seven delays around T[k], moved down rather than cut when it passes PIT_MAX.
        int t0_min = T[k] - 3;
        int t0_max = t0_min + 6;
        if (t0_max > PIT_MAX) {
            t0_max = PIT_MAX;
            t0_min = t0_max - 6;
        }
        Word16 Ap3[MP1], Ap4[MP1];
        Weight_Az(Az, GAMMA2_PST, M, Ap3);
        Weight_Az(Az, GAMMA1_PST, M, Ap4);

        Residu(Ap3, &syn[i_subfr], res2, L_SUBFR);
        for (int j = 0; j < L_SUBFR; ++j) scal_res2[j] = shr(res2[j], 2);

        Word16 res2_pst[L_SUBFR];
        pit_pst_filt(res2, scal_res2, t0_min, t0_max, res2_pst);

        // Tilt of A(z/0.55) / A(z/0.70) from its impulse response.
        Word16 h[L_H] = {};
        // h starts as the coefficients of A(z/0.55) padded with zeros. Filtering it in place
        // through 1/A(z/0.70) with zero memory gives the first L_H samples of the ratio's impulse
        // response.
        std::memcpy(h, Ap3, MP1 * sizeof(Word16));
        Word16 zero_mem[M] = {};
        Syn_filt(Ap4, h, h, L_H, zero_mem, false);
        const Word16 r0 = extract_h(Dot_Product(h, h, L_H));
        Word16 r1 = extract_h(Dot_Product(h, h + 1, L_H - 1));
        Word16 tilt = 0;
        if (r1 > 0) {
            r1 = mult(r1, MU);
            // tilt = 0.8 r1 / r0, limited to MAX_16 because div_s needs num <= den; there is no
            // compensation when r1 <= 0.
            tilt = r1 >= r0 ? MAX_16 : div_s(r1, r0);
        }
        preemphasis(st, res2_pst, tilt, L_SUBFR);

        Syn_filt(Ap4, res2_pst, &syn_pst[i_subfr], L_SUBFR, st->mem_syn_pst, true);
        agc(st, &syn[i_subfr], &syn_pst[i_subfr], L_SUBFR);

        // Slides both residual histories so the next subframe again finds PIT_MAX past samples
        // before res2.
        std::memmove(st->res2_buf, st->res2_buf + L_SUBFR, PIT_MAX * sizeof(Word16));
        std::memmove(st->scal_res2_buf, st->scal_res2_buf + L_SUBFR, PIT_MAX * sizeof(Word16));
    }
    // Saves the unfiltered tail as the next frame's history before syn is overwritten.
    std::memcpy(&syn[-M], &syn[L_FRAME - M], M * sizeof(Word16));
    std::memcpy(syn, syn_pst, L_FRAME * sizeof(Word16));
}

}  // namespace pv::g729a
