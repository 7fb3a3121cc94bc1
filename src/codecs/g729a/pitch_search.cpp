/*
 * Estimates and codes the encoder's pitch delay. Pitch_ol_fast scales the weighted speech,
 * searches three delay sections by correlation on every second sample, and favours shorter delays.
 * Pitch_fr3_fast refines the delay in closed loop against the backward-filtered target from
 * Cor_h_X, leaves the chosen adaptive vector in exc, and Enc_lag3 then codes the delay. G_pitch
 * gives the gain. Init_exc_err, test_err and update_exc_err share a four-zone history of
 * excitation error, which test_err reads and update_exc_err shifts on.
 */
#include "codecs/g729a/pitch_search.h"

#include <cstdint>
#include <initializer_list>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a_constants.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_math.h"

namespace pv::g729a {

namespace {

constexpr int kSection2Max = 79;  // open-loop sections: 80..143, 40..79, 20..39
constexpr int kSection3Max = 39;
constexpr int kShorterDelayPercent = 85;

// Correlation of the frame with its delayed form on every second sample.
std::int64_t decimated_corr(const Word16* s, int T, int L) {
    std::int64_t c = 0;
    // Reads s[i - T], so T samples of history must precede s.
    for (int i = 0; i < L; i += 2) c += Word32(s[i]) * s[i - T];
    return c;
}

struct Candidate {
    int T;
    std::int64_t score;  // correlation normalised by the delayed energy
};

Candidate best_in_range(const Word16* s, int lo, int hi, int step, int L) {
    int best = lo;
    std::int64_t max = INT64_MIN;
    for (int T = lo; T <= hi; T += step) {
        const std::int64_t c = decimated_corr(s, T, L);
        if (c > max) {
            max = c;
            best = T;
        }
    }
    if (step > 1) {  // refine around the coarse maximum
        for (int T = best - 1; T <= best + 1; T += 2) {
            if (T < lo || T > hi) continue;
            const std::int64_t c = decimated_corr(s, T, L);
            // Refinement checks only the two neighbours of the coarse maximum; on equal
            // correlation the shorter delay wins.
            if (c > max || (c == max && T < best)) {
                max = c;
                best = T;
            }
        }
    }
    // Starting at 1 keeps the energy positive, so Inv_sqrt never sees zero.
    std::int64_t energy = 1;
    for (int i = 0; i < L; i += 2) energy += Word32(s[i - best]) * s[i - best];
    const Word32 inv = Inv_sqrt(sat32(energy * 2));  // 2^30 / sqrt(2 energy)
    // One format for the scores of the three ranges, with room for the
    // comparison's factors.
    return {best, (std::int64_t(sat32(max * 2)) * inv) >> 20};
}

}  // namespace

Word16 Pitch_ol_fast(const Word16 signal[], int pit_max, int L_frame) {
    // The scaled copy covers pit_max history samples and the frame; it fits only for pit_max <=
    // PIT_MAX and L_frame <= L_FRAME.
    Word16 buf[PIT_MAX + L_FRAME];
    Word16* scaled = buf + pit_max;
    std::int64_t sum = 0;
    for (int i = -pit_max; i < L_frame; i += 2) sum += 2 * (Word32(signal[i]) * signal[i]);
    // The energy, estimated on every second sample, picks the scaling. It shifts down three bits
    // at 32-bit overflow, shifts up three bits with saturation below 2^20, and otherwise leaves
    // the samples as they are.
    if (sum >= MAX_32) {
        for (int i = -pit_max; i < L_frame; ++i) scaled[i] = static_cast<Word16>(signal[i] >> 3);
    } else if (sum < (1 << 20)) {
        for (int i = -pit_max; i < L_frame; ++i) scaled[i] = shl(signal[i], 3);
    } else {
        for (int i = -pit_max; i < L_frame; ++i) scaled[i] = signal[i];
    }
    // Three sections of delays, the two longer searched at every other delay.
    const Candidate r1 = best_in_range(scaled, kSection2Max + 1, PIT_MAX, 2, L_frame);
    const Candidate r2 = best_in_range(scaled, kSection3Max + 1, kSection2Max, 2, L_frame);
    const Candidate r3 = best_in_range(scaled, PIT_MIN, kSection3Max, 1, L_frame);
    // Shorter delays win unless clearly worse (multiples of the true period
    // correlate nearly as well).
    Candidate best = r1;
    // Example: r1.score 1000 and r2.score 900 give 90000 >= 85000, so r2 replaces r1; r3 is then
    // compared with whichever won.
    if (r2.score * 100 >= best.score * kShorterDelayPercent) best = r2;
    if (r3.score * 100 >= best.score * kShorterDelayPercent) best = r3;
    return static_cast<Word16>(best.T);
}

void Cor_h_X(const Word16 h[], const Word16 x[], Word16 Dn[]) {
    Word32 y32[L_SUBFR];
    Word32 max = 0;
    for (int i = 0; i < L_SUBFR; ++i) {
        std::int64_t s = 0;
        for (int j = i; j < L_SUBFR; ++j) s += Word32(x[j]) * h[j - i];
        y32[i] = sat32(s * 2);
        const Word32 a = L_abs(y32[i]);
        if (a > max) max = a;
    }
    // Headroom of two bits so that sums of four pulses stay within 16 bits.
    const Word16 j = static_cast<Word16>(norm_l(max) - 2);
    for (int i = 0; i < L_SUBFR; ++i) Dn[i] = extract_h(L_shl(y32[i], j));
}

Word16 Pitch_fr3_fast(Word16 exc[], const Word16 xn[], const Word16 h[], int L_subfr, int t0_min, int t0_max,
                      int i_subfr, Word16* pit_frac) {
    Word16 Dn[L_SUBFR];
    Cor_h_X(h, xn, Dn);

    Word32 max = MIN_32;
    int t0 = t0_min;
    // Picks the integer delay that maximises the correlation of Dn with the past excitation; ties
    // keep the smallest delay.
    for (int t = t0_min; t <= t0_max; ++t) {
        const Word32 corr = Dot_Product(Dn, &exc[-t], L_subfr);
        if (corr > max) {
            max = corr;
            t0 = t;
        }
    }
    Word16 frac = 0;
    // No fraction is searched in the first subframe from delay 85 on, where Enc_lag3 codes whole
    // delays.
    if (!(i_subfr == 0 && t0 >= 85)) {
        Pred_lt_3(exc, t0, 0, L_subfr);
        Word32 best = Dot_Product(Dn, exc, L_subfr);
        // Each trial overwrites exc; fraction 0 wins ties, then -1.
        for (int f : {-1, 1}) {
            Pred_lt_3(exc, t0, f, L_subfr);
            const Word32 corr = Dot_Product(Dn, exc, L_subfr);
            if (corr > best) {
                best = corr;
                frac = static_cast<Word16>(f);
            }
        }
    }
    // Rebuilds the chosen vector, since the last trial left the one for fraction 1 in exc.
    Pred_lt_3(exc, t0, frac, L_subfr);
    *pit_frac = frac;
    return static_cast<Word16>(t0);
}

Word16 Enc_lag3(Word16 T0, Word16 T0_frac, Word16* T0_min, Word16* T0_max, int pit_min, int pit_max, int pit_flag) {
    Word16 index;
    if (pit_flag == 0) {
        // Thirds of a sample below 85, whole delays above (85 itself codes as 197 either way).
        index = T0 <= DELAY_WHOLE_FROM ? static_cast<Word16>(T0 * UP_SAMP - DELAY_FRAC_OFFSET + T0_frac)
                                       : static_cast<Word16>(T0 + DELAY_WHOLE_OFFSET);
        Word16 lo = static_cast<Word16>(T0 - DELAY_WINDOW_BELOW);
        if (lo < pit_min) lo = static_cast<Word16>(pit_min);
        // The window keeps its span: when hi is clamped to pit_max, lo moves down with it.
        Word16 hi = static_cast<Word16>(lo + DELAY_WINDOW_SPAN);
        if (hi > pit_max) {
            hi = static_cast<Word16>(pit_max);
            lo = static_cast<Word16>(hi - DELAY_WINDOW_SPAN);
        }
        *T0_min = lo;
        *T0_max = hi;
    } else {
        // The index is relative to the window: T0 = *T0_min + 1 with fraction 0 gives 3 + 2 + 0 =
        // 5.
        index = static_cast<Word16>(3 * (T0 - *T0_min) + 2 + T0_frac);
    }
    return index;
}

Word16 G_pitch(const Word16 xn[], const Word16 y1[], std::int64_t* yy, std::int64_t* xy, int L_subfr) {
    // e starts at 1 so the division never sees zero.
    std::int64_t e = 1, c = 0;
    for (int i = 0; i < L_subfr; ++i) {
        e += Word32(y1[i]) * y1[i];
        c += Word32(xn[i]) * y1[i];
    }
    *yy = e;
    *xy = c;
    if (c <= 0) return 0;
    // The gain is in Q14: c = e gives 16384 (1.0), while c = 2e is clamped to 19661.
    const std::int64_t g = (c << 14) / e;
    return g > 19661 ? Word16(19661) : static_cast<Word16>(g);  // at most 1.2
}

void Init_exc_err(Word32 L_exc_err[4]) {
    // 0x4000 is 1.0 in Q14, the constant term that propagated adds.
    for (int i = 0; i < 4; ++i) L_exc_err[i] = 0x00004000;
}

Word16 test_err(const Word32 L_exc_err[4], Word16 T0, Word16 T0_frac) {
    // A positive fraction rounds the delay up; the tab_zone lookups then bound the zones that this
    // delay and its interpolation read.
    const int t1 = T0_frac > 0 ? T0 + 1 : T0;
    int i = t1 - L_SUBFR - L_INTER10;
    if (i < 0) i = 0;
    const int zone1 = tab_zone[i];
    const int zone2 = tab_zone[t1 + L_INTER10 - 2];
    Word32 L_maxloc = -1;
    for (int z = zone2; z >= zone1; --z) {
        if (L_exc_err[z] > L_maxloc) L_maxloc = L_exc_err[z];
    }
    return L_maxloc > L_THRESH_ERR ? 1 : 0;
}

namespace {

// 1 + gain_pit * err, Q14.
Word32 propagated(Word32 err, Word16 gain_pit) {
    Word16 hi, lo;
    L_Extract(err, &hi, &lo);
    return L_add(0x00004000, L_shl(Mpy_32_16(hi, lo, gain_pit), 1));
}

}  // namespace

void update_exc_err(Word32 L_exc_err[4], Word16 gain_pit, Word16 T0) {
    Word32 L_worst = -1;
    const int n = T0 - L_SUBFR;
    if (n < 0) {
        // The delayed excitation lies partly in this subframe: twice.
        Word32 L_temp = propagated(L_exc_err[0], gain_pit);
        if (L_temp > L_worst) L_worst = L_temp;
        L_temp = propagated(L_temp, gain_pit);
        if (L_temp > L_worst) L_worst = L_temp;
    } else {
        // Otherwise takes the worst over the zones covering delays n to T0 - 1.
        const int zone1 = tab_zone[n];
        const int zone2 = tab_zone[T0 - 1];
        for (int z = zone1; z <= zone2; ++z) {
            const Word32 L_temp = propagated(L_exc_err[z], gain_pit);
            if (L_temp > L_worst) L_worst = L_temp;
        }
    }
    // Ages the history by one zone and stores this subframe's worst value at zone 0.
    for (int i = 3; i > 0; --i) L_exc_err[i] = L_exc_err[i - 1];
    L_exc_err[0] = L_worst;
}

}  // namespace pv::g729a
