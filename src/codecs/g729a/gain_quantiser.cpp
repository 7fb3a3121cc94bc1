/*
 * Chooses the pair of rows from the two gain codebooks that best rebuilds a subframe's target from
 * its filtered adaptive and fixed vectors. Corr_xy2 sums the correlations. Qua_gain predicts the
 * code gain from past_qua_en through Gain_predict and solves for the unquantised optimum. It then
 * projects that optimum through project and window_start onto sorted thresholds, so only NCAN1 x
 * NCAN2 pairs are searched, and pushes the chosen factor back into past_qua_en. code_gain turns a
 * predicted gain and a codebook factor into the Q1 code gain.
 */
#include "codecs/g729a/gain_quantiser.h"

#include "codecs/g729a/g729a_constants.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/gain_predict.h"

namespace pv::g729a {

namespace {

constexpr std::int64_t kPitchGainLimit_Q14 = 19661;  // 1.2
constexpr std::int64_t kCodeGainScale = 1 << 13;  // as the two-gain solution's << 13

using i128 = __int128;

// Saturates v to [-lim, lim] before narrowing it to 64 bits.
std::int64_t clamp64(i128 v, std::int64_t lim) {
    return v > lim ? lim : (v < -lim ? -lim : static_cast<std::int64_t>(v));
}

// Start of the window of n consecutive sorted entries nearest to s.
int window_start(Word32 s, const Word16 thr[], int count) {
    // Counts the thresholds below s, so the result runs from 0 to count. Since count is NCODE -
    // NCAN, start + NCAN never passes the codebook's end: thr1 has 4 entries, and rows
    // start1..start1+3 stay within 0..7.
    int start = 0;
    while (start < count && thr[start] < s) ++start;
    return start;
}

Word32 project(int k, std::int64_t gp_q13, std::int64_t gamma_q13) {
    // Shifts the optimum by the codebook's offsets L_coef[k] and projects it onto the direction
    // coef[k], the line along which the thresholds split the rows.
    const std::int64_t v = coef[k][0] * (gp_q13 - L_coef[k][0]) + coef[k][1] * (gamma_q13 - L_coef[k][1]);
    return static_cast<Word32>(clamp64(v >> 16, MAX_32));  // Q13 x Q15 -> Q12
}

}  // namespace

#ifdef PV_G729A_TRAINING
void (*qua_gain_observer)(const GainObservation&) = nullptr;
#endif

// Sums in 64 bits, so no sum saturates. Only zz, xz, yz and xx are written; yy and xy are left as
// they were.
void Corr_xy2(const Word16 xn[], const Word16 y1[], const Word16 y2[], GainCorrelations* g) {
    std::int64_t zz = 0, xz = 0, yz = 0, xx = 0;
    for (int i = 0; i < L_SUBFR; ++i) {
        zz += Word32(y2[i]) * y2[i];
        xz += Word32(xn[i]) * y2[i];
        yz += Word32(y1[i]) * y2[i];
        xx += Word32(xn[i]) * xn[i];
    }
    g->zz = zz;
    g->xz = xz;
    g->yz = yz;
    g->xx = xx;
}

Word16 code_gain(Word16 gcode0, Word16 exp_gcode0, Word32 L_gbk12) {
    // L_gbk12 is the summed Q13 factor of both stages. Halved to Q12, it scales gcode0, and the
    // shift by 4 - exp_gcode0 undoes the predictor's exponent.
    const Word16 gamma_q12 = extract_l(L_gbk12 >> 1);
    return extract_h(L_shl(L_mult(gcode0, gamma_q12), static_cast<Word16>(4 - exp_gcode0)));
}

Word16 Qua_gain(const Word16 code[], const GainCorrelations& g, Word16 past_qua_en[], bool tameflag,
                Word16* gain_pit, Word16* gain_cod) {
    Word16 gcode0, exp_gcode0;
    Gain_predict(past_qua_en, code, L_SUBFR, &gcode0, &exp_gcode0);

    // One common scale for the five correlations, small enough that every
    // term of the error below fits 64 bits.
    std::int64_t c[5] = {g.yy, g.xy, g.zz, g.xz, g.yz};
    std::int64_t largest = 0;
    for (auto v : c) largest |= v < 0 ? -v : v;
    int shift = 0;
    while ((largest >> shift) >= (std::int64_t(1) << 27)) ++shift;
    for (auto& v : c) v >>= shift;
    const std::int64_t yy = c[0], xy = c[1], zz = c[2], xz = c[3], yz = c[4];

    // Unquantised optimum, for the preselection.
    std::int64_t gp_opt, gc_opt;  // Q14, Q1
    const i128 det = i128(yy) * zz - i128(yz) * yz;
    // Solves the two-gain least squares by Cramer's rule. When det <= 0, y and z are dependent or
    // y is empty, so the pitch gain is taken alone, capped at 1.2, and the code gain fits what
    // remains.
    if (det > 0) {
        gp_opt = clamp64(((i128(xy) * zz - i128(xz) * yz) << 14) / det, 1 << 16);
        gc_opt = clamp64(((i128(yy) * xz - i128(xy) * yz) << 13) / det, 1 << 24);
    } else {
        gp_opt = yy > 0 ? clamp64((i128(xy) << 14) / yy, kPitchGainLimit_Q14) : 0;
        gc_opt = zz > 0
                     ? clamp64(((i128(xz) << 14) - i128(gp_opt) * yz) * kCodeGainScale / (i128(zz) << 14), 1 << 24)
                     : 0;
    }
    // GPCLIP2 is Q9, and << 5 brings it to gp_opt's Q14.
    if (tameflag && gp_opt > (GPCLIP2 << 5)) gp_opt = GPCLIP2 << 5;
    // Correction factor gamma = gc / g'c in Q13, g'c = gcode0 2^-exp_gcode0.
    i128 num = i128(gc_opt) << 12;
    if (exp_gcode0 >= 0) num <<= exp_gcode0; else num >>= -exp_gcode0;
    const std::int64_t gamma_opt = clamp64(num / gcode0, 1 << 20);

    const int start1 = window_start(project(0, gp_opt >> 1, gamma_opt), thr1, NCODE1 - NCAN1);
    const int start2 = window_start(project(1, gp_opt >> 1, gamma_opt), thr2, NCODE2 - NCAN2);

    // With P in Q14, G in Q1, yy and xy in Q0, zz in Q24, and xz and yz in Q12, every term carries
    // 2^28 (times 2^-shift). The sum is gp^2 yy - 2 gp xy + gc^2 zz - 2 gc xz + 2 gp gc yz, the
    // squared error less the fixed target energy, so the smallest value is the best pair.
    auto error = [&](Word16 P, Word16 G) {
        return std::int64_t(P) * P * yy - (std::int64_t(P) * xy << 15) + 4 * (std::int64_t(G) * G * zz) -
               (std::int64_t(G) * xz << 16) + 4 * (std::int64_t(P) * G * yz);
    };
    int best1 = -1, best2 = -1;
    std::int64_t best = INT64_MAX;
    auto consider = [&](int i, int j) {
        const Word16 P = add(gbk1[i][0], gbk2[j][0]);
        if (tameflag && P > GP0999) return;
        const Word16 G = code_gain(gcode0, exp_gcode0, Word32(gbk1[i][1]) + gbk2[j][1]);
        const std::int64_t e = error(P, G);
        if (e < best) {
            best = e;
            best1 = i;
            best2 = j;
        }
    };
    for (int i = start1; i < start1 + NCAN1; ++i)
        for (int j = start2; j < start2 + NCAN2; ++j) consider(i, j);
    // Searches all 128 pairs instead.
    if (best1 < 0) {  // taming excluded every preselected pair
        for (int i = 0; i < NCODE1; ++i)
            for (int j = 0; j < NCODE2; ++j) consider(i, j);
    }
    // If taming rejects every pair even in the full search, the window's first pair is used.
    if (best1 < 0) {
        best1 = start1;
        best2 = start2;
    }
#ifdef PV_G729A_TRAINING
    if (qua_gain_observer) qua_gain_observer({g, gcode0, exp_gcode0, tameflag, best1, best2});
#endif
    const Word32 L_gbk12 = Word32(gbk1[best1][1]) + gbk2[best2][1];
    *gain_pit = add(gbk1[best1][0], gbk2[best2][0]);
    *gain_cod = code_gain(gcode0, exp_gcode0, L_gbk12);
    Gain_update(past_qua_en, L_gbk12);
    // Three bits from map1 above four from map2 form the 7-bit index.
    return static_cast<Word16>(map1[best1] << NCODE2_B | map2[best2]);
}

}  // namespace pv::g729a
