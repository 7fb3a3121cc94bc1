#include "codecs/g729a/lpc_math.h"

#include "codecs/g729a/g729a_tables.h"

namespace pv::g729a {

Word16 div_s(Word16 num, Word16 den) {
    if (num <= 0 || den <= 0) return 0;
    if (num >= den) return MAX_16;
    Word32 rem = num;
    Word16 q = 0;
    for (int i = 0; i < 15; ++i) {
        q = static_cast<Word16>(q << 1);
        rem <<= 1;
        if (rem >= den) {
            rem -= den;
            q = static_cast<Word16>(q + 1);
        }
    }
    return q;
}

Word32 Div_32(Word32 L_num, Word16 denom_hi, Word16 denom_lo) {
    // First approximation of 1 / denom from its high word, one Newton step
    // (approx * (2 - denom * approx)), then the product with the numerator.
    const Word16 approx = div_s(0x3fff, denom_hi);
    Word32 L_32 = Mpy_32_16(denom_hi, denom_lo, approx);
    L_32 = L_sub(MAX_32, L_32);
    Word16 hi, lo;
    L_Extract(L_32, &hi, &lo);
    L_32 = Mpy_32_16(hi, lo, approx);
    Word16 n_hi, n_lo;
    L_Extract(L_32, &hi, &lo);
    L_Extract(L_num, &n_hi, &n_lo);
    L_32 = Mpy_32(n_hi, n_lo, hi, lo);
    return L_shl(L_32, 2);
}

Word32 Pow2(Word16 exponent, Word16 fraction) {
    Word32 L_x = L_mult(fraction, 32);
    const Word16 i = extract_h(L_x);  // top 5 bits of the fraction
    L_x = L_shr(L_x, 1);
    const Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    L_x = L_deposit_h(tabpow[i]);
    const Word16 tmp = sub(tabpow[i], tabpow[i + 1]);
    L_x = L_msu(L_x, tmp, a);
    return L_shr_r(L_x, static_cast<Word16>(30 - exponent));
}

namespace {

// Linear interpolation in a table indexed by the top bits of a normalised
// value: bits 25..30 give the entry (less first), bits 10..24 the position
// towards the next one. Result in the table's format, times 2^16.
Word32 interpolate(const Word16 table[], Word32 L_x, Word16 first) {
    L_x = L_x >> 9;
    const Word16 i = static_cast<Word16>(extract_h(L_x) - first);
    L_x = L_x >> 1;
    const Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    const Word16 tmp = sub(table[i], table[i + 1]);
    return L_msu(L_deposit_h(table[i]), tmp, a);
}

}  // namespace

void Log2(Word32 L_x, Word16* exponent, Word16* fraction) {
    if (L_x <= 0) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    const Word16 exp = norm_l(L_x);
    L_x = L_x << exp;
    *exponent = static_cast<Word16>(30 - exp);
    *fraction = extract_h(interpolate(tablog, L_x, 32));
}

Word32 Inv_sqrt(Word32 L_x) {
    if (L_x <= 0) return 0x3fffffff;
    Word16 exp = norm_l(L_x);
    L_x = L_x << exp;  // in [0.5, 1)
    exp = static_cast<Word16>(30 - exp);
    if ((exp & 1) == 0) L_x = L_x >> 1;  // even exponent: value in [0.25, 0.5)
    exp = static_cast<Word16>((exp >> 1) + 1);
    return L_shr(interpolate(tabsqr, L_x, 16), exp);
}

// Coefficients of prod (1 - 2 q z^-1 + z^-2) over lsp[0], lsp[2], ..., lsp[8]
// in Q24.
void Get_lsp_pol(const Word16* lsp, Word32* f) {
    constexpr Word32 kOne_Q24 = 1 << 24;
    constexpr Word16 kQ15ToQ24TimesTwo = 512;  // -2 q: q (Q15) x 512 x 2 (L_msu doubles) = 2 q in Q24
    f[0] = kOne_Q24;
    f[1] = L_msu(0, lsp[0], kQ15ToQ24TimesTwo);
    for (int i = 2; i <= 5; ++i) {
        const Word16 q = lsp[2 * i - 2];
        f[i] = f[i - 2];
        for (int j = i; j > 1; --j) {
            Word16 hi, lo;
            L_Extract(f[j - 1], &hi, &lo);
            Word32 t = Mpy_32_16(hi, lo, q);  // f[j-1] * q
            t = L_shl(t, 1);                   // 2 q f[j-1]
            f[j] = L_add(f[j], f[j - 2]);
            f[j] = L_sub(f[j], t);
        }
        f[1] = L_msu(f[1], q, kQ15ToQ24TimesTwo);
    }
}

void Lsp_Az(const Word16 lsp[], Word16 a[]) {
    Word32 f1[6], f2[6];
    Get_lsp_pol(&lsp[0], f1);
    Get_lsp_pol(&lsp[1], f2);
    for (int i = 5; i > 0; --i) {
        f1[i] = L_add(f1[i], f1[i - 1]);  // times (1 + z^-1)
        f2[i] = L_sub(f2[i], f2[i - 1]);  // times (1 - z^-1)
    }
    a[0] = 4096;  // 1.0 in Q12
    for (int i = 1, j = M; i <= M / 2; ++i, --j) {
        a[i] = extract_l(L_shr_r(L_add(f1[i], f2[i]), 13));
        a[j] = extract_l(L_shr_r(L_sub(f1[i], f2[i]), 13));
    }
}

void Int_qlpc(const Word16 lsp_old[], const Word16 lsp_new[], Word16 Az[]) {
    Word16 lsp[M];
    for (int i = 0; i < M; ++i) lsp[i] = add(shr(lsp_new[i], 1), shr(lsp_old[i], 1));
    Lsp_Az(lsp, Az);
    Lsp_Az(lsp_new, Az + MP1);
}

void Lsf_lsp2(const Word16 lsf[], Word16 lsp[], int m) {
    for (int i = 0; i < m; ++i) {
        const Word16 freq = mult(lsf[i], 20861);  // 2 / pi in Q15: 256 steps per table interval
        Word16 ind = shr(freq, 8);
        const Word16 offset = static_cast<Word16>(freq & 0xff);
        if (ind > 63) ind = 63;
        const Word32 L_tmp = L_mult(slope_cos[ind], offset);
        lsp[i] = add(table2[ind], extract_l(L_shr(L_tmp, 13)));
    }
}

void Lsp_lsf2(const Word16 lsp[], Word16 lsf[], int m) {
    Word16 ind = 63;
    for (int i = m - 1; i >= 0; --i) {
        while (ind > 0 && table2[ind] < lsp[i]) --ind;
        const Word16 offset = sub(lsp[i], table2[ind]);
        const Word32 L_tmp = L_mult(slope_acos[ind], offset);
        const Word16 freq = add(static_cast<Word16>(ind << 8), extract_l(L_shr(L_tmp, 12)));
        lsf[i] = extract_l(L_shr(L_mult(freq, 25736), 15));  // pi / 4 in Q15, times 2
    }
}

void Weight_Az(const Word16 a[], Word16 gamma, int m, Word16 ap[]) {
    ap[0] = a[0];
    Word16 fac = gamma;
    for (int i = 1; i < m; ++i) {
        ap[i] = round16(L_mult(a[i], fac));
        fac = round16(L_mult(fac, gamma));
    }
    ap[m] = round16(L_mult(a[m], fac));
}

}  // namespace pv::g729a
