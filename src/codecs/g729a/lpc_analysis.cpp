/*
 * Derives the LP filter and its line spectral pairs from a 240-sample window. Autocorr windows the
 * samples and returns normalised autocorrelations as high and low words, and Lag_window scales
 * them. Levinson turns these into Q12 coefficients and the first two reflection coefficients, and
 * Az_lsp finds the LSPs as roots of the sum and difference polynomials. On failure, Levinson falls
 * back on old_A/old_rc, which it refreshes itself, while Az_lsp falls back on old_lsp, which it
 * only reads.
 */
#include "codecs/g729a/lpc_analysis.h"

#include <cstring>

#include "codecs/g729a/g729a_constants.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_math.h"

namespace pv::g729a {

void Autocorr(const Word16 x[], int m, Word16 r_h[], Word16 r_l[]) {
    Word16 y[L_WINDOW];
    for (int i = 0; i < L_WINDOW; ++i) y[i] = mult_r(x[i], hamwindow[i]);

    // Energy first; while it does not fit 32 bits the windowed signal is
    // divided by 4. The 1 keeps it from ever being 0.
    std::int64_t energy;
    // Each pass divides the samples by 4, and so the energy by 16, until it fits 31 bits. Starting
    // the sum at 1 keeps norm_l's input positive.
    for (;;) {
        energy = 1;
        for (int i = 0; i < L_WINDOW; ++i) energy += 2 * (Word32(y[i]) * y[i]);
        if (energy <= MAX_32) break;
        for (auto& v : y) v = static_cast<Word16>(v >> 2);
    }
    // Every lag is shifted by r[0]'s norm, which keeps the ratios Levinson uses. By Cauchy-Schwarz
    // no |r[i]| exceeds r[0].
    const Word16 norm = norm_l(static_cast<Word32>(energy));
    L_Extract(static_cast<Word32>(energy) << norm, &r_h[0], &r_l[0]);
    for (int i = 1; i <= m; ++i) {
        std::int64_t sum = 0;
        for (int j = 0; j < L_WINDOW - i; ++j) sum += Word32(y[j]) * y[j + i];
        L_Extract(static_cast<Word32>((sum * 2) << norm), &r_h[i], &r_l[i]);
    }
}

// r[0] is left as it is; only lags 1..m are multiplied, in double precision.
void Lag_window(int m, Word16 r_h[], Word16 r_l[]) {
    for (int i = 1; i <= m; ++i) {
        const Word32 x = Mpy_32(r_h[i], r_l[i], lag_h[i - 1], lag_l[i - 1]);
        L_Extract(x, &r_h[i], &r_l[i]);
    }
}

namespace {

constexpr Word16 kMaxReflection = 32750;  // 0.9995 in Q15: beyond it the filter counts as unstable
constexpr Word32 kOne_Q11 = 1 << 11;
constexpr Word32 kOne_Q10 = 1 << 10;

// alpha * (1 - K^2), renormalised; returns the added shift.
Word16 shrink_alpha(Word16 Kh, Word16 Kl, Word16* alp_h, Word16* alp_l) {
    // Forms K^2 from the hi/lo pair, then 1 - K^2 as MAX_32 less it.
    Word32 t0 = Mpy_32(Kh, Kl, Kh, Kl);
    t0 = L_sub(MAX_32, L_abs(t0));
    Word16 hi, lo;
    L_Extract(t0, &hi, &lo);
    t0 = Mpy_32(*alp_h, *alp_l, hi, lo);
    // Alpha is renormalised each step so Div_32 gets a full high word. alp_exp collects these
    // shifts, and the true alpha is the stored one times 2^-alp_exp.
    const Word16 j = norm_l(t0);
    L_Extract(L_shl(t0, j), alp_h, alp_l);
    return j;
}

}  // namespace

void Levinson(const Word16 Rh[], const Word16 Rl[], Word16 A[], Word16 rc[], Word16 old_A[], Word16 old_rc[]) {
    Word16 Ah[MP1], Al[MP1], Anh[MP1], Anl[MP1];

    // K = -R[1] / R[0]
    Word32 t1 = L_Comp(Rh[1], Rl[1]);
    Word32 t0 = Div_32(L_abs(t1), Rh[0], Rl[0]);
    if (t1 > 0) t0 = L_negate(t0);
    Word16 Kh, Kl;
    L_Extract(t0, &Kh, &Kl);
    rc[0] = Kh;
    // K in Q31 shifted right by 4 keeps the predictor coefficients in Q27, which leaves headroom
    // for their sums.
    L_Extract(L_shr(t0, 4), &Ah[1], &Al[1]);  // A in Q27

    Word16 alp_h = Rh[0], alp_l = Rl[0];
    Word16 alp_exp = shrink_alpha(Kh, Kl, &alp_h, &alp_l);

    for (int i = 2; i <= M; ++i) {
        // t0 = R[i] + sum R[j] A[i-j]
        t0 = 0;
        for (int j = 1; j < i; ++j) t0 = L_add(t0, Mpy_32(Rh[j], Rl[j], Ah[i - j], Al[i - j]));
        // The sum of products of Q31 R and Q27 A is Q27, and << 4 brings it to R's Q31.
        t0 = L_shl(t0, 4);
        t0 = L_add(t0, L_Comp(Rh[i], Rl[i]));

        // K = -t0 / alpha; |K| >= 1 (the division's precondition broken)
        // is as unstable as |K| > 32750.
        const Word32 t0_abs = L_abs(t0);
        // The |t0| >= alpha test needs the real alpha, so the normalisation is undone here.
        const Word32 alpha = L_shr(L_Comp(alp_h, alp_l), alp_exp);
        bool unstable = t0_abs >= alpha;
        Word32 t2 = 0;
        if (!unstable) {
            t2 = Div_32(t0_abs, alp_h, alp_l);
            if (t0 > 0) t2 = L_negate(t2);
            // The quotient was taken against the normalised alpha, and << alp_exp restores the
            // scale.
            t2 = L_shl(t2, alp_exp);
            L_Extract(t2, &Kh, &Kl);
            if (i < 3) rc[i - 1] = Kh;
            unstable = abs_s(Kh) > kMaxReflection;
        }
        // Falls back to the previous frame's filter as a whole, including rc[0] already written
        // above.
        if (unstable) {
            std::memcpy(A, old_A, MP1 * sizeof(Word16));
            rc[0] = old_rc[0];
            rc[1] = old_rc[1];
            return;
        }
        // Step-up: An[j] = A[j] + K A[i-j] for the lower orders, and An[i] = K in Q27.
        for (int j = 1; j < i; ++j) {
            t0 = Mpy_32(Kh, Kl, Ah[i - j], Al[i - j]);
            t0 = L_add(t0, L_Comp(Ah[j], Al[j]));
            L_Extract(t0, &Anh[j], &Anl[j]);
        }
        L_Extract(L_shr(t2, 4), &Anh[i], &Anl[i]);
        alp_exp = static_cast<Word16>(alp_exp + shrink_alpha(Kh, Kl, &alp_h, &alp_l));
        for (int j = 1; j <= i; ++j) {
            Ah[j] = Anh[j];
            Al[j] = Anl[j];
        }
    }
    A[0] = ONE_Q12;
    // Q27 << 1 gives Q28, and round16 keeps the high word, which is Q12.
    for (int i = 1; i <= M; ++i) A[i] = round16(L_shl(L_Comp(Ah[i], Al[i]), 1));
    std::memcpy(old_A, A, MP1 * sizeof(Word16));
    old_rc[0] = rc[0];
    old_rc[1] = rc[1];
}

namespace {

// sum of the Chebyshev series of f (5 coefficients after the leading one,
// in Q(q)) at x (Q15), in Q(q). Exact in 64 bits.
Word32 chebps(Word16 x, const Word16 f[], int q) {
    // Clenshaw recurrence b_k = 2x b_{k+1} - b_{k+2} + f[k]. The last step uses x and half of
    // f[5]. Values carry an extra 2^15, which the final >> 15 removes.
    const std::int64_t one = std::int64_t(1) << 15;
    std::int64_t b2 = std::int64_t(f[0]) * one;          // Q(q+15)
    std::int64_t b1 = 2 * x * std::int64_t(f[0]) + std::int64_t(f[1]) * one;
    for (int i = 2; i < 5; ++i) {
        const std::int64_t b0 = ((2 * x * b1) >> 15) - b2 + std::int64_t(f[i]) * one;
        b2 = b1;
        b1 = b0;
    }
    const std::int64_t c = ((x * b1) >> 15) - b2 + std::int64_t(f[5]) * (one >> 1);
    (void)q;
    return sat32(c >> 15);
}

}  // namespace

Word32 Chebps_11(Word16 x, const Word16 f[]) { return chebps(x, f, 11); }
Word32 Chebps_10(Word16 x, const Word16 f[]) { return chebps(x, f, 10); }

void Az_lsp(const Word16 a[], Word16 lsp[], const Word16 old_lsp[]) {
    // Sum and difference polynomials divided by (1 + z^-1) and (1 - z^-1),
    // Q11; Q10 when a coefficient does not fit 16 bits.
    Word16 f1[NC + 1], f2[NC + 1];
    bool q10 = false;
    // Pass 0 halves the Q12 coefficients into Q11. If any coefficient leaves 16 bits, pass 1
    // rebuilds all of them in Q10.
    for (int pass = 0; pass < 2; ++pass) {
        const int shift = pass == 0 ? 1 : 2;
        Word32 p1 = pass == 0 ? kOne_Q11 : kOne_Q10, p2 = p1;
        f1[0] = static_cast<Word16>(p1);
        f2[0] = static_cast<Word16>(p2);
        bool fits = true;
        for (int i = 0; i < NC; ++i) {
            // Dividing by (1 + z^-1) subtracts the previous coefficient; dividing by (1 - z^-1)
            // adds it.
            p1 = ((Word32(a[i + 1]) + a[M - i]) >> shift) - p1;
            p2 = ((Word32(a[i + 1]) - a[M - i]) >> shift) + p2;
            if (p1 > MAX_16 || p1 < MIN_16 || p2 > MAX_16 || p2 < MIN_16) fits = false;
            f1[i + 1] = sat16(p1);
            f2[i + 1] = sat16(p2);
        }
        if (fits) break;
        q10 = true;
    }
    auto cheb = [q10](Word16 x, const Word16* f) { return q10 ? Chebps_10(x, f) : Chebps_11(x, f); };

    int nf = 0;
    bool odd = false;
    const Word16* coef = f1;
    Word16 xlow = grid[0];
    Word32 ylow = cheb(xlow, coef);
    int j = 0;
    // Scans the grid intervals for sign changes. Roots of f1 and f2 alternate, so after each root
    // the search switches polynomial.
    while (nf < M && j < GRID_POINTS) {
        ++j;
        Word16 xhigh = xlow;
        Word32 yhigh = ylow;
        xlow = grid[j];
        ylow = cheb(xlow, coef);
        if ((ylow <= 0 && yhigh >= 0) || (ylow >= 0 && yhigh <= 0)) {
            for (int k = 0; k < 2; ++k) {  // two bisections
                const Word16 xmid = static_cast<Word16>((xlow >> 1) + (xhigh >> 1));
                const Word32 ymid = cheb(xmid, coef);
                if ((ylow <= 0 && ymid >= 0) || (ylow >= 0 && ymid <= 0)) {
                    yhigh = ymid;
                    xhigh = xmid;
                } else {
                    ylow = ymid;
                    xlow = xmid;
                }
            }
            // Linear interpolation: the root lies |ylow| / |yhigh - ylow| of
            // the way from xlow to xhigh.
            std::int64_t num = ylow < 0 ? -std::int64_t(ylow) : ylow;
            std::int64_t den = std::int64_t(yhigh) - ylow;
            if (den < 0) den = -den;
            // Halving both keeps the ratio while bringing den into div_s's 16-bit range.
            while (den > MAX_16) {
                num >>= 1;
                den >>= 1;
            }
            const Word16 t = den == 0 ? 0 : div_s(static_cast<Word16>(num), static_cast<Word16>(den));
            const Word16 xint = add(xlow, mult(t, sub(xhigh, xlow)));
            lsp[nf++] = xint;
            // The next interval runs from this root to the following grid point, covering the rest
            // of the current one.
            xlow = xint;
            odd = !odd;
            coef = odd ? f2 : f1;
            ylow = cheb(xlow, coef);
        }
    }
    // With fewer than 10 roots, old_lsp replaces the whole set, including the roots already found.
    if (nf < M) std::memcpy(lsp, old_lsp, M * sizeof(Word16));
}

}  // namespace pv::g729a
