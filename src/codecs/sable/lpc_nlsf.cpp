/*
 * Converts between short-term predictor forms in fixed point: reflection coefficients to LPC, LPC
 * to NLSFs by a root search on the P and Q polynomials, and NLSFs back to LPC. Bandwidth expansion
 * is applied whenever a result would overflow 16 bits or prove unstable. NLSF vectors are kept
 * ordered and spaced by stabilisation, weighted by gap size, and coded by a multi-stage vector
 * quantiser that follows a few survivor paths. The decoder sums the chosen codevectors and
 * stabilises, and the encoder ends with that same decode so its NLSFs equal the decoder's.
 */
#include "lpc_nlsf.h"

#include <cstring>
#include <initializer_list>

#include "fixed_point.h"
#include "numeric_helpers.h"

namespace {

constexpr std::int32_t kOne_Q16 = 1 << 16;
constexpr std::int32_t kOne_Q30 = 1 << 30;
// NLSFs (Q15) index the cosine table by their top 7 bits and interpolate by the low 8.
constexpr int kCosTableFracBits = 8;
constexpr int kCosTableSize = 128;
constexpr std::int32_t kMaxNlsf_Q15 = INT16_MAX;
// Bandwidth expansion, 0.999 ... 0.98 as the attempts go on.
constexpr std::int32_t kExpansionPerAttempt_Q16 = 66;  // 0.001
constexpr int kMaxFitAttempts = 10;
constexpr int kMaxStabiliseAttempts = 20;
constexpr int kMaxNlsfStabiliseLoops = 20;
// The chirp that brings the largest coefficient (max, in the output's
// format, at index) back into 16 bits: 0.999 - 0.999 x (max - 32767) /
// (max x (index + 1) / 4); max is capped so that the products stay in 32 bits.
constexpr std::int32_t kChirpStart_Q16 = 65470;  // 0.999
constexpr std::int32_t kChirpSlope_Q14 = 16367;  // 0.999
constexpr std::int32_t kChirpMaxAbs = 98369;
constexpr std::int32_t kChirpOffset = INT16_MAX * kChirpSlope_Q14;
constexpr int kPolyQ = 20;   // the P and Q polynomials of NLSF2A
constexpr int kPolyToQ12 = 9;  // their sum and difference (one bit more) down to Q12

}  // namespace

// Step-up recursion: each new reflection coefficient adds rc times the mirrored older coefficient
// to every earlier entry. Atmp holds the old values, because the update reads entries it also
// overwrites.
void SBL_k2a(std::int32_t* A_Q24, const std::int16_t* rc_Q15, int order) {
    std::int32_t Atmp[SBL_MAX_ORDER];
    for (int k = 0; k < order; k++) {
        for (int n = 0; n < k; n++) Atmp[n] = A_Q24[n];
        // SMLAWB drops 16 bits from a Q15 product, so the mirrored term is doubled to stay in Q24.
        for (int n = 0; n < k; n++) A_Q24[n] = SMLAWB(A_Q24[n], LSHIFT32(Atmp[k - n - 1], 1), rc_Q15[k]);
        A_Q24[k] = -LSHIFT32(rc_Q15[k], 9);
    }
}

// Same recursion with Q16 reflection coefficients; SMLAWW keeps Q24 without the doubling, and Q16
// << 8 gives Q24 for the new entry.
void SBL_k2a_Q16(std::int32_t* A_Q24, const std::int32_t* rc_Q16, int order) {
    std::int32_t Atmp[SBL_MAX_ORDER];
    for (int k = 0; k < order; k++) {
        for (int n = 0; n < k; n++) Atmp[n] = A_Q24[n];
        for (int n = 0; n < k; n++) A_Q24[n] = SMLAWW(A_Q24[n], Atmp[k - n - 1], rc_Q16[k]);
        A_Q24[k] = -LSHIFT32(rc_Q16[k], 8);
    }
}

// Scales ar[i] by chirp^(i+1). chirp 0.99 gives ar[0] x 0.99 and ar[1] x 0.9801. The running
// factor grows by chirp x (chirp - 1) each step, which equals multiplying it by the original
// chirp.
void SBL_bwexpander(std::int16_t* ar, int d, std::int32_t chirp_Q16) {
    const std::int32_t chirpMinusOne = chirp_Q16 - kOne_Q16;
    for (int i = 0; i < d - 1; i++) {
        ar[i] = static_cast<std::int16_t>(RSHIFT_ROUND64(static_cast<std::int64_t>(chirp_Q16) * ar[i], 16));
        chirp_Q16 += static_cast<std::int32_t>(RSHIFT_ROUND64(static_cast<std::int64_t>(chirp_Q16) * chirpMinusOne, 16));
    }
    // The last coefficient is handled after the loop, so no further power is computed.
    ar[d - 1] = static_cast<std::int16_t>(RSHIFT_ROUND64(static_cast<std::int64_t>(chirp_Q16) * ar[d - 1], 16));
}

// 32-bit version; tmp holds the running power of chirp_Q16.
void SBL_bwexpander_32(std::int32_t* ar, int d, std::int32_t chirp_Q16) {
    std::int32_t tmp = chirp_Q16;
    for (int i = 0; i < d - 1; i++) {
        ar[i] = SMULWW(ar[i], tmp);
        tmp = SMULWW(chirp_Q16, tmp);
    }
    ar[d - 1] = SMULWW(ar[d - 1], tmp);
}

namespace {

// Any reflection coefficient beyond this magnitude is treated as unstable.
constexpr std::int32_t kRcLimit_Q16 = 65520;  // 0.99975

// Step-down recursion from the highest order: A_Q16[k] gives the k-th reflection coefficient, the
// inverse gain is multiplied by 1 - rc^2, and the stage is removed by A[n] = (A[n] - rc A[k-n-1])
// / (1 - rc^2). A_Q16 is overwritten. The function returns 1 at the first coefficient over the
// limit, leaving *invGain_Q30 unset.
int inversePredGainQ16(std::int32_t* invGain_Q30, std::int32_t* A_Q16, int order) {
    std::int32_t Aold[SBL_MAX_ORDER];
    std::int32_t inv = kOne_Q30;
    for (int k = order - 1; k > 0; k--) {
        if (A_Q16[k] > kRcLimit_Q16 || A_Q16[k] < -kRcLimit_Q16) return 1;
        const std::int32_t rc_Q31 = -LSHIFT32(A_Q16[k], 15);
        // Q31 x Q31 >> 32 gives Q30.
        const std::int32_t mult1_Q30 = kOne_Q30 - SMMUL(rc_Q31, rc_Q31);
        // Q30 x Q30 >> 32 is Q28; << 2 brings it back to Q30.
        inv = LSHIFT32(SMMUL(inv, mult1_Q30), 2);
        // Reciprocal of 1 - rc^2, in Q16 (46 - 30).
        const std::int32_t mult2_Q16 = INVERSE32_varQ(mult1_Q30, 46);
        for (int n = 0; n < k; n++) Aold[n] = A_Q16[n];
        for (int n = 0; n < k; n++)
            A_Q16[n] = SMULWW(SUB32(Aold[n], LSHIFT32(SMMUL(Aold[k - n - 1], rc_Q31), 1)), mult2_Q16);
    }
    if (A_Q16[0] > kRcLimit_Q16 || A_Q16[0] < -kRcLimit_Q16) return 1;
    const std::int32_t rc_Q31 = -LSHIFT32(A_Q16[0], 15);
    inv = LSHIFT32(SMMUL(inv, kOne_Q30 - SMMUL(rc_Q31, rc_Q31)), 2);
    *invGain_Q30 = inv;
    return 0;
}

}  // namespace

int SBL_LPC_inverse_pred_gain(std::int32_t* invGain_Q30, const std::int16_t* A_Q12, int order) {
    std::int32_t A[SBL_MAX_ORDER];
    // Q12 << 4 gives the Q16 the recursion expects; the Q13 variant below shifts by 3.
    for (int k = 0; k < order; k++) A[k] = LSHIFT32(A_Q12[k], 4);
    return inversePredGainQ16(invGain_Q30, A, order);
}

int SBL_LPC_inverse_pred_gain_Q13(std::int32_t* invGain_Q30, const std::int16_t* A_Q13, int order) {
    std::int32_t A[SBL_MAX_ORDER];
    for (int k = 0; k < order; k++) A[k] = LSHIFT32(A_Q13[k], 3);
    return inversePredGainQ16(invGain_Q30, A, order);
}

namespace {

// Largest magnitude and its index.
std::int32_t maxAbs32(const std::int32_t* a, int d, int* idx) {
    // Starting at 0 makes an all-zero vector return 0 at index 0; ties keep the first index.
    std::int32_t m = 0;
    *idx = 0;
    for (int k = 0; k < d; k++) {
        // INT32_MIN has no positive counterpart, so it counts as INT32_MAX.
        const std::int32_t v = a[k] == INT32_MIN ? INT32_MAX : ABS(a[k]);
        if (v > m) {
            m = v;
            *idx = k;
        }
    }
    return m;
}

std::int32_t chirpFor(std::int32_t maxabs, int idx) {
    maxabs = MIN(maxabs, kChirpMaxAbs);
    // Example: max 40000 at index 0 gives 65470 - (40000 x 16367 - 32767 x 16367) / 10000 = 65470
    // - 11838 = 53632, about 0.82.
    return kChirpStart_Q16 - (maxabs * kChirpSlope_Q14 - kChirpOffset) / ((maxabs * (idx + 1)) >> 2);
}

}  // namespace

// Runs up to kMaxFitAttempts times. Each pass rounds the largest magnitude into the output format
// and stops once it fits in 16 bits; otherwise it expands a_in in place with a chirp from
// chirpFor. shift is qIn - qOut, the right shift into the output format.
void SBL_LPC_fit(std::int16_t* a_out, std::int32_t* a_in, int qOut, int qIn, int d) {
    const int shift = qIn - qOut;
    int i = 0;
    for (; i < kMaxFitAttempts; i++) {
        int idx;
        std::int32_t m = maxAbs32(a_in, d, &idx);
        // chirpFor receives the magnitude already in the output format.
        m = RSHIFT_ROUND(m, shift);
        if (m <= INT16_MAX) break;
        SBL_bwexpander_32(a_in, d, chirpFor(m, idx));
    }
    for (int k = 0; k < d; k++) {
        std::int32_t v = RSHIFT_ROUND(a_in[k], shift);
        // Only after every attempt is used up: saturate, and write the saturated value back so
        // a_in still matches a_out.
        if (i == kMaxFitAttempts) {
            v = SAT16(v);
            a_in[k] = LSHIFT32(v, shift);
        }
        a_out[k] = static_cast<std::int16_t>(v);
    }
}

namespace {

// Multiplies factors 1 - c z^-1 + z^-2, with c = cLSF[2k], into Q20 coefficients. Only out[0..dd]
// are built, since the product is symmetric; the mirror of out[k+1] is out[k-1]. Example: (1, -c0,
// 1) times (1, -f, 1) gives middle term 2 + c0 f.
void nlsf2aFindPoly(std::int32_t* out, const std::int32_t* cLSF, int dd) {
    out[0] = 1 << kPolyQ;
    out[1] = -cLSF[0];
    for (int k = 1; k < dd; k++) {
        const std::int64_t f = cLSF[2 * k];
        // wrap32 keeps two's-complement wrap-around when the intermediate leaves 32 bits.
        out[k + 1] = wrap32((std::int64_t(out[k - 1]) << 1) - RSHIFT_ROUND64(f * out[k], kPolyQ));
        for (int n = k; n > 1; n--)
            out[n] = wrap32(out[n] + std::int64_t(out[n - 2]) - RSHIFT_ROUND64(f * out[n - 1], kPolyQ));
        // out[1] collects minus the sum of all cosines.
        out[1] -= static_cast<std::int32_t>(f);
    }
}

}  // namespace

void SBL_NLSF2A(std::int16_t* a_Q12, const std::int32_t* NLSF, int d) {
    std::int32_t cos_Q20[SBL_MAX_ORDER];
    for (int k = 0; k < d; k++) {
        // Clamped to 0..32767, so fInt ranges over 0..127 and fInt + 1 reads entries up to 128.
        const std::int32_t v = LIMIT<std::int32_t>(NLSF[k], 0, kMaxNlsf_Q15);
        const int fInt = v >> kCosTableFracBits;
        const int fFrac = v & ((1 << kCosTableFracBits) - 1);
        const std::int32_t c = SBL_LSFCosTab_FIX_Q12[fInt];
        const std::int32_t delta = SBL_LSFCosTab_FIX_Q12[fInt + 1] - c;
        // Example: NLSF 1000 gives fInt 3 and fFrac 232, so the value is tab[3] << 8 + (tab[4] -
        // tab[3]) x 232.
        cos_Q20[k] = LSHIFT32(c, kCosTableFracBits) + delta * fFrac;  // Q12 << 8
    }
    const int dd = d >> 1;
    std::int32_t P[SBL_MAX_ORDER / 2 + 1], Q[SBL_MAX_ORDER / 2 + 1];
    // Even-indexed frequencies are the roots of P, odd ones those of Q.
    std::int32_t cEven[SBL_MAX_ORDER] = {}, cOdd[SBL_MAX_ORDER] = {};
    for (int k = 0; k < dd; k++) {
        cEven[2 * k] = cos_Q20[2 * k];
        // Odd-index cosines go into even slots so nlsf2aFindPoly reads both arrays the same way.
        cOdd[2 * k] = cos_Q20[2 * k + 1];
    }
    nlsf2aFindPoly(P, cEven, dd);
    nlsf2aFindPoly(Q, cOdd, dd);
    std::int32_t a32[SBL_MAX_ORDER];
    for (int k = 0; k < dd; k++) {
        // P is multiplied by 1 + z^-1 and Q by 1 - z^-1, giving sums and differences of
        // neighbouring coefficients.
        const std::int32_t Ptmp = ADD32(P[k + 1], P[k]);
        const std::int32_t Qtmp = SUB32(Q[k + 1], Q[k]);
        // Sum and difference of the two give coefficient k and its mirror d - k - 1.
        a32[k] = -RSHIFT_ROUND(ADD32(Qtmp, Ptmp), kPolyToQ12);
        a32[d - k - 1] = RSHIFT_ROUND(SUB32(Qtmp, Ptmp), kPolyToQ12);
    }
    int i = 0;
    // Same fitting loop as SBL_LPC_fit, with no format change because the values are already Q12.
    for (; i < kMaxFitAttempts; i++) {
        int idx;
        const std::int32_t m = maxAbs32(a32, d, &idx);
        if (m <= INT16_MAX) break;
        SBL_bwexpander_32(a32, d, chirpFor(m, idx));
    }
    for (int k = 0; k < d; k++) a_Q12[k] = i == kMaxFitAttempts ? SAT16(a32[k]) : static_cast<std::int16_t>(a32[k]);
}

void SBL_NLSF2A_stable(std::int16_t* a_Q12, const std::int32_t* NLSF_Q15, int d) {
    SBL_NLSF2A(a_Q12, NLSF_Q15, d);
    int i = 0;
    // Attempt i expands by 65536 - 66 i, from 1.0 at i = 0 down to 64282 (about 0.981) at i = 19;
    // the expansions compound on a_Q12.
    for (; i < kMaxStabiliseAttempts; i++) {
        std::int32_t invGain;
        if (SBL_LPC_inverse_pred_gain(&invGain, a_Q12, d) == 1)
            SBL_bwexpander(a_Q12, d, kOne_Q16 - SMULBB(kExpansionPerAttempt_Q16, i));
        else
            break;
    }
    // A predictor still unstable after every attempt is replaced by all zeros.
    if (i == kMaxStabiliseAttempts)
        for (int k = 0; k < d; k++) a_Q12[k] = 0;
}

namespace {

constexpr int kBinDivSteps = 2;
constexpr int kMaxIterations = 50;

// Polynomial in x = 2 cos(w) (Q12) with Q16 coefficients.
std::int32_t evalPoly(const std::int32_t* p, std::int32_t x_Q12, int dd) {
    std::int64_t y = p[dd];
    // Horner's rule in 64 bits; y x Q12 >> 12 keeps Q16, and the result is saturated at the end.
    for (int n = dd - 1; n >= 0; n--) y = p[n] + ((y * x_Q12) >> 12);
    return SAT32(y);
}

void a2nlsfInit(const std::int32_t* a_Q16, std::int32_t* P, std::int32_t* Q, int dd) {
    P[dd] = kOne_Q16;
    Q[dd] = kOne_Q16;
    for (int k = 0; k < dd; k++) {
        // Sums and differences of mirrored coefficient pairs; P and Q are monic, with Q16 1.0 at
        // index dd.
        P[k] = -a_Q16[dd - k - 1] - a_Q16[dd + k];
        Q[k] = -a_Q16[dd - k - 1] + a_Q16[dd + k];
    }
    // Divide out the roots at z = -1 and z = 1.
    for (int k = dd; k > 0; k--) {
        P[k - 1] -= P[k];
        Q[k - 1] += Q[k];
    }
    // To polynomials in 2 cos(w).
    for (std::int32_t* p : {P, Q}) {
        for (int k = 2; k <= dd; k++) {
            // Rewrites powers of z in terms of 2 cos(w), working down from the highest term.
            for (int n = dd; n > k; n--) p[n - 2] -= p[n];
            p[k - 2] -= p[k] << 1;
        }
    }
}

}  // namespace

// Walks the cosine grid looking for sign changes, alternating between P and Q because their roots
// interlace. Each root is refined by two bisections and a linear interpolation and stored in Q15
// as grid step << 8 plus a fraction.
void SBL_A2NLSF(std::int32_t* NLSF, std::int32_t* a_Q16, int d) {
    const int dd = d >> 1;
    std::int32_t P[SBL_MAX_ORDER / 2 + 1], Q[SBL_MAX_ORDER / 2 + 1];
    std::int32_t* PQ[2] = {P, Q};
    a2nlsfInit(a_Q16, P, Q, dd);
    std::int32_t* p = P;
    std::int32_t xlo = SBL_LSFCosTab_FIX_Q12[0];
    std::int32_t ylo = evalPoly(P, xlo, dd);
    int rootIx = 0;
    // P negative at the first grid point: the first NLSF is set to 0 and the search moves on to Q.
    if (ylo < 0) {
        NLSF[0] = 0;
        p = Q;
        ylo = evalPoly(Q, xlo, dd);
        rootIx = 1;
    }
    int k = 1;
    int i = 0;
    std::int32_t thr = 0;
    for (;;) {
        std::int32_t xhi = SBL_LSFCosTab_FIX_Q12[k];
        std::int32_t yhi = evalPoly(p, xhi, dd);
        if ((ylo <= 0 && yhi >= thr) || (ylo >= 0 && yhi <= -thr)) {
            // After a root lands exactly on a grid point, thr 1 demands a strict crossing next
            // time, so the same zero is not counted twice.
            thr = yhi == 0 ? 1 : 0;
            // The fraction starts one grid step (256) back; each bisection that moves xlo adds
            // 128, then 64. Example: both steps moving xlo give -64, the last quarter of the
            // interval.
            std::int32_t ffrac = -256;
            for (int m = 0; m < kBinDivSteps; m++) {
                const std::int32_t xmid = RSHIFT_ROUND(xlo + xhi, 1);
                const std::int32_t ymid = evalPoly(p, xmid, dd);
                if ((ylo <= 0 && ymid >= 0) || (ylo >= 0 && ymid <= 0)) {
                    xhi = xmid;
                    yhi = ymid;
                } else {
                    xlo = xmid;
                    ylo = ymid;
                    ffrac += 128 >> m;
                }
            }
            // Linear interpolation inside the last sub-interval; the division
            // is guarded against large values.
            if (ABS(ylo) < 65536) {
                const std::int32_t den = ylo - yhi;
                // ylo << 6 scales the interpolation to the 64-wide final sub-interval; den / 2
                // rounds the division.
                const std::int32_t nom = (ylo << (8 - kBinDivSteps)) + (den >> 1);
                if (den != 0) ffrac += nom / den;
            } else {
                // For large ylo the denominator is shifted instead, so ylo is never shifted up.
                const std::int32_t den = (ylo - yhi) >> (8 - kBinDivSteps);
                if (den != 0) ffrac += ylo / den;
            }
            // k << 8 is the upper end of grid interval k.
            NLSF[rootIx] = MIN<std::int32_t>((k << kCosTableFracBits) + ffrac, kMaxNlsf_Q15);
            rootIx++;
            if (rootIx >= d) break;
            p = PQ[rootIx & 1];
            // The next root, of the other polynomial, may lie in the same interval, so the search
            // restarts one grid point back.
            xlo = SBL_LSFCosTab_FIX_Q12[k - 1];
            // An assumed value instead of an evaluation: rootIx 1, 2, 3, 4 give +4096, -4096,
            // -4096, +4096.
            ylo = (1 - (rootIx & 2)) << 12;
        } else {
            k++;
            xlo = xhi;
            ylo = yhi;
            thr = 0;
            // The grid has been passed without finding all d roots.
            if (k > kCosTableSize) {
                i++;
                if (i > kMaxIterations) {
                    // Evenly spaced fallback: d = 16 gives NLSF[n] = (n + 1) x 1927.
                    for (int n = 0; n < d; n++) NLSF[n] = (n + 1) * (32768 / (d + 1));
                    return;
                }
                // Roots not all found: widen the formants and search again.
                SBL_bwexpander_32(a_Q16, d, kOne_Q16 - SMULBB(kExpansionPerAttempt_Q16, i));
                a2nlsfInit(a_Q16, P, Q, dd);
                p = P;
                xlo = SBL_LSFCosTab_FIX_Q12[0];
                ylo = evalPoly(P, xlo, dd);
                if (ylo < 0) {
                    NLSF[0] = 0;
                    p = Q;
                    ylo = evalPoly(Q, xlo, dd);
                    rootIx = 1;
                } else {
                    rootIx = 0;
                }
                k = 1;
            }
        }
    }
}

// Each loop finds the smallest margin among all gaps, counting the distance from 0 and from 32768,
// and repairs only that gap; it returns once no margin is negative. NDeltaMin holds L + 1 entries.
void SBL_NLSF_stabilize(std::int32_t* NLSF, const std::int32_t* NDeltaMin, int L) {
    for (int loops = 0; loops < kMaxNlsfStabiliseLoops; loops++) {
        std::int32_t minDiff = NLSF[0] - NDeltaMin[0];
        int I = 0;
        for (int i = 1; i < L; i++) {
            const std::int32_t diff = NLSF[i] - (NLSF[i - 1] + NDeltaMin[i]);
            if (diff < minDiff) {
                minDiff = diff;
                I = i;
            }
        }
        const std::int32_t diff = 32768 - (NLSF[L - 1] + NDeltaMin[L]);
        if (diff < minDiff) {
            minDiff = diff;
            I = L;
        }
        if (minDiff >= 0) return;
        if (I == 0) {
            NLSF[0] = NDeltaMin[0];
        } else if (I == L) {
            NLSF[L - 1] = 32768 - NDeltaMin[L];
        } else {
            // minCenter and maxCenter bound the centre so every value below and above can still
            // keep its minimum spacing.
            std::int32_t minCenter = NDeltaMin[I] >> 1;
            for (int k = 0; k < I; k++) minCenter += NDeltaMin[k];
            std::int32_t maxCenter = 32768 - (NDeltaMin[I] >> 1);
            for (int k = L; k > I; k--) maxCenter -= NDeltaMin[k];
            const std::int32_t center =
                LIMIT<std::int32_t>(RSHIFT_ROUND(NLSF[I - 1] + NLSF[I], 1), minCenter, maxCenter);
            // The pair is placed around the centre exactly NDeltaMin[I] apart.
            NLSF[I - 1] = center - (NDeltaMin[I] >> 1);
            NLSF[I] = NLSF[I - 1] + NDeltaMin[I];
        }
    }
    // After 20 loops: sort, then push values up from the bottom and down from the top; the
    // downward pass decides where the two conflict.
    SBL_insertion_sort_increasing_all_values(NLSF, L);
    NLSF[0] = MAX(NLSF[0], NDeltaMin[0]);
    for (int i = 1; i < L; i++) NLSF[i] = MAX(NLSF[i], NLSF[i - 1] + NDeltaMin[i]);
    NLSF[L - 1] = MIN(NLSF[L - 1], 32768 - NDeltaMin[L]);
    for (int i = L - 2; i >= 0; i--) NLSF[i] = MIN(NLSF[i], NLSF[i + 1] - NDeltaMin[i + 1]);
}

// Each weight is 1/(gap below) + 1/(gap above); a Q15 gap into 2^21 gives Q6. Gaps below 1 count
// as 1, and weights are capped at 32767. Example: gaps of 1024 on both sides give 2048 + 2048 =
// 4096.
void SBL_NLSF_VQ_weights_laroia(std::int32_t* W, const std::int32_t* NLSF, int D) {
    auto inv = [](std::int32_t dist) { return (1 << 21) / MAX<std::int32_t>(dist, 1); };
    std::int32_t tmp1 = inv(NLSF[0]);
    std::int32_t tmp2 = inv(NLSF[1] - NLSF[0]);
    W[0] = MIN(tmp1 + tmp2, 32767);
    // Two weights per pass, each gap's inverse serving both of its neighbouring weights.
    for (int k = 1; k < D - 1; k += 2) {
        tmp1 = inv(NLSF[k + 1] - NLSF[k]);
        W[k] = MIN(tmp1 + tmp2, 32767);
        tmp2 = inv(NLSF[k + 2] - NLSF[k + 1]);
        W[k + 1] = MIN(tmp1 + tmp2, 32767);
    }
    tmp1 = inv(32768 - NLSF[D - 1]);
    W[D - 1] = MIN(tmp1 + tmp2, 32767);
}

void SBL_interpolate(std::int32_t* xi, const std::int32_t* x0, const std::int32_t* x1, int ifact_Q2, int d) {
    // ifact_Q2 counts quarters: 0 gives x0, 4 gives x1, 2 the midpoint; the shift rounds down.
    for (int i = 0; i < d; i++) xi[i] = x0[i] + ((ifact_Q2 * (x1[i] - x0[i])) >> 2);
}

std::int32_t SBL_NLSF_VQ_sum_error_FIX(const std::int32_t* in_Q15, const std::int16_t* cb_Q15,
                                       const std::int32_t* w_Q6, int order) {
    std::int64_t err = 0;
    for (int m = 0; m < order; m++) {
        const std::int32_t diff = in_Q15[m] - cb_Q15[m];
        // Squares are capped at INT32_MAX; Q30 x Q6 >> 16 gives Q20.
        const std::int32_t sq = static_cast<std::int32_t>(MIN<std::int64_t>(std::int64_t(diff) * diff, INT32_MAX));
        err += SMULWW(sq, w_Q6[m]);
    }
    return SAT32(err);
}

void SBL_NLSF_VQ_rate_distortion_FIX(std::int32_t* pRD_Q20, const SBL_NLSF_CBS* stage, const std::int32_t* in_Q15,
                                     const std::int32_t* w_Q6, std::int32_t rate_acc_Q5, std::int32_t mu_Q15,
                                     int order) {
    for (int i = 0; i < stage->nVectors; i++) {
        const std::int32_t err = SBL_NLSF_VQ_sum_error_FIX(in_Q15, stage->CB_NLSF_Q15 + i * order, w_Q6, order);
        // Distortion plus mu times the accumulated and this vector's rate: Q15 x Q5 is Q20.
        const std::int64_t rd = std::int64_t(err) + std::int64_t(mu_Q15) * (rate_acc_Q5 + stage->Rates_Q5[i]);
        pRD_Q20[i] = SAT32(rd);
    }
}

// Tree search over the stages. Every survivor's residual is scored against each codevector of the
// stage, the lowest scores are kept by a partial sort that carries candidate numbers in idx, and
// each kept candidate extends its parent's residual, rate and path.
void SBL_NLSF_MSVQ_encode_FIX(int* NLSFIndices, std::int32_t* pNLSF_Q15, const SBL_NLSF_CB_struct* cb,
                              const std::int32_t* prev_Q15, const std::int32_t* pW_Q6, std::int32_t mu_Q15,
                              std::int32_t mu_fluc_Q16, int survivors, int order, int deactivate_fluc_red) {
    constexpr int kMaxSurv = SBL_NLSF_MSVQ_MAX_SURVIVORS;
    constexpr int kMaxCb = 128;
    std::int32_t rate[kMaxSurv], rateNew[kMaxSurv];
    std::int32_t res[kMaxSurv][SBL_MAX_ORDER], resNew[kMaxSurv][SBL_MAX_ORDER];
    int path[kMaxSurv][SBL_NLSF_MAX_STAGES], pathNew[kMaxSurv][SBL_NLSF_MAX_STAGES];
    std::int32_t rd[kMaxSurv * kMaxCb];
    int idx[kMaxSurv * kMaxCb];
    survivors = LIMIT(survivors, 1, kMaxSurv);

    int prevSurvivors = 1;
    rate[0] = 0;
    for (int i = 0; i < order; i++) res[0][i] = pNLSF_Q15[i];
    int curSurvivors = 1;
    for (int s = 0; s < cb->nStages; s++) {
        const SBL_NLSF_CBS* stage = &cb->CBStages[s];
        const int n = stage->nVectors;
        // There cannot be more survivors than candidates.
        curSurvivors = MIN(survivors, prevSurvivors * n);
        for (int k = 0; k < prevSurvivors; k++)
            SBL_NLSF_VQ_rate_distortion_FIX(rd + k * n, stage, res[k], pW_Q6, rate[k], mu_Q15, order);
        // Only the first curSurvivors entries of rd and idx come out ordered.
        SBL_insertion_sort_increasing(rd, idx, prevSurvivors * n, curSurvivors);
        // Candidates far behind the best are not worth following.
        const std::int32_t thr = rd[0] > (INT32_MAX >> 2) ? INT32_MAX : rd[0] << 2;
        while (curSurvivors > 1 && rd[curSurvivors - 1] > thr) curSurvivors--;
        for (int k = 0; k < curSurvivors; k++) {
            // Candidate numbers are parent x n + vector; with n = 32, 70 gives parent 2 and vector
            // 6.
            const int from = idx[k] / n;
            const int vec = idx[k] - from * n;
            const std::int16_t* cv = stage->CB_NLSF_Q15 + vec * order;
            for (int i = 0; i < order; i++) resNew[k][i] = res[from][i] - cv[i];
            rateNew[k] = rate[from] + stage->Rates_Q5[vec];
            for (int t = 0; t < s; t++) pathNew[k][t] = path[from][t];
            pathNew[k][s] = vec;
        }
        // Copied only after every new path is built, because new paths read the old res[from] and
        // path[from].
        for (int k = 0; k < curSurvivors; k++) {
            std::memcpy(res[k], resNew[k], sizeof(res[k]));
            std::memcpy(path[k], pathNew[k], sizeof(path[k]));
            rate[k] = rateNew[k];
        }
        prevSurvivors = curSurvivors;
    }
    int best = 0;
    if (!deactivate_fluc_red) {
        // Prefer the survivor that stays closest to the previous frame's NLSFs.
        std::int32_t bestRd = INT32_MAX;
        // rd[k] still holds the last stage's scores, in survivor order.
        for (int k = 0; k < curSurvivors; k++) {
            std::int32_t tmp[SBL_MAX_ORDER];
            SBL_NLSF_MSVQ_decode(tmp, cb, path[k], order);
            std::int16_t prev16[SBL_MAX_ORDER];
            for (int i = 0; i < order; i++) prev16[i] = static_cast<std::int16_t>(prev_Q15[i]);
            const std::int32_t wsse = SBL_NLSF_VQ_sum_error_FIX(tmp, prev16, pW_Q6, order);
            const std::int32_t total = ADD32(rd[k], SMULWB(wsse, mu_fluc_Q16));
            // Negative totals are skipped; if none qualifies, best stays 0.
            if (total >= 0 && total < bestRd) {
                bestRd = total;
                best = k;
            }
        }
    }
    for (int s = 0; s < cb->nStages; s++) NLSFIndices[s] = path[best][s];
    // Decoded as the decoder will, so pNLSF_Q15 matches its result.
    SBL_NLSF_MSVQ_decode(pNLSF_Q15, cb, NLSFIndices, order);
}

void SBL_NLSF_MSVQ_decode(std::int32_t* pNLSF_Q15, const SBL_NLSF_CB_struct* cb, const int* NLSFIndices, int order) {
    // NLSFs are the plain sum of one codevector per stage, then spaced by the codebook's minimum
    // distances.
    for (int i = 0; i < order; i++) pNLSF_Q15[i] = 0;
    for (int s = 0; s < cb->nStages; s++) {
        const std::int16_t* cv = cb->CBStages[s].CB_NLSF_Q15 + NLSFIndices[s] * order;
        for (int i = 0; i < order; i++) pNLSF_Q15[i] += cv[i];
    }
    SBL_NLSF_stabilize(pNLSF_Q15, cb->NDeltaMin_Q15, order);
}
