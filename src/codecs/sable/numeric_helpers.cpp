/*
 * Provides the fixed-point numeric helpers: division and inversion to any Q by a normalised 16-bit
 * reciprocal plus one refinement step, Q7 log-to-linear conversion, two Schur recursions that turn
 * correlations into clamped reflection coefficients, an LDL least-squares solver, a quadratic-form
 * residual energy, partial insertion sorts that track indices, and scaled energy and vector
 * helpers. The functions keep no state between calls. SBL_schur64 does its divisions through
 * DIV32_varQ, and the LDL solver through INVERSE32_varQ. The Schur work arrays have 17 rows and
 * the LDL arrays are 16 x 16, so order and M must stay within 16.
 */
#include "numeric_helpers.h"

#include <cstdlib>

namespace {

constexpr std::int32_t kOne_Q7 = 1 << 7;
constexpr std::int32_t kMaxLog2_Q7 = 3967;         // log2 just below 31
constexpr std::int32_t kLog2Of65536_Q7 = 16 << 7;
constexpr std::int32_t kPow2FracCurve_Q16 = -174;  // -0.0027 x f (128 - f): the bend of 2^f
// Unstable input: the stage is clamped to a reflection of 0.99.
constexpr std::int32_t kMaxReflection_Q16 = 64881;
// The same 0.99 clamp in Q15, used by SBL_schur.
constexpr std::int32_t kMaxReflection_Q15 = 32440;
// The LDL solver keeps each diagonal at least 5e-6 of the sum of the first
// and last diagonal entries, and at least 512.
constexpr std::int32_t kDiagonalFloor_Q32 = 21475;
constexpr std::int32_t kMinDiagonal = 1 << 9;

// Maps INT32_MIN to INT32_MAX, so the leading-zero counts below always see a non-negative value.
std::int32_t abs32(std::int32_t v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

}  // namespace

// Returns a32 / b32 in Q(Qres). Both operands are shifted so their top bit sits just under the
// sign, a 16-bit reciprocal of b's upper half gives a first quotient, and one residual correction
// refines it before the final shift. Division by zero saturates toward the sign of a32.
std::int32_t DIV32_varQ(std::int32_t a32, std::int32_t b32, int Qres) {
    if (b32 == 0) return a32 >= 0 ? INT32_MAX : INT32_MIN;
    // Normalise both so the 16-bit reciprocal of b keeps full precision.
    int aHead = SBL_CLZ32(abs32(a32)) - 1;
    std::int32_t aNrm = LSHIFT32(a32, aHead);
    int bHead = SBL_CLZ32(abs32(b32)) - 1;
    std::int32_t bNrm = LSHIFT32(b32, bHead);
    // After normalisation, bNrm >> 16 has a magnitude of at least 2^14, so this quotient stays
    // within 16 bits.
    std::int32_t bInv = (INT32_MAX >> 2) / (bNrm >> 16);  // Q(29 + 16 - bHead)
    std::int32_t result = SMULWB(aNrm, bInv);
    // One correction step against the residual of the first estimate.
    aNrm = SUB32(aNrm, LSHIFT32(SMMUL(bNrm, result), 3));
    result = SMLAWB(result, aNrm, bInv);
    // The shift undoes both normalisations. For example, a32 = 1, b32 = 2 and Qres = 16 give aHead
    // 30, bHead 29 and lshift 14. The result ends at 536870911, and the shift by 14 gives 32767,
    // just under 0.5 in Q16.
    int lshift = 29 + aHead - bHead - Qres;
    // A non-positive shift means the result must grow, so it saturates. A shift of 32 or more
    // would leave nothing, so 0 is returned.
    if (lshift <= 0) return LSHIFT_SAT32(result, -lshift);
    if (lshift < 32) return result >> lshift;
    return 0;
}

// Returns 1 / b32 in Q(Qres) the same way, with the correction taken from one minus b times the
// first reciprocal. Zero gives INT32_MAX whatever Qres is. For example, b32 = 65536 and Qres = 32
// give lshift 15 and a result of 65535, one below 2^32 / 65536.
std::int32_t INVERSE32_varQ(std::int32_t b32, int Qres) {
    if (b32 == 0) return INT32_MAX;
    int bHead = SBL_CLZ32(abs32(b32)) - 1;
    std::int32_t bNrm = LSHIFT32(b32, bHead);
    std::int32_t bInv = (INT32_MAX >> 2) / (bNrm >> 16);
    std::int32_t result = LSHIFT32(bInv, 16);
    std::int32_t err = LSHIFT32(SUB32(1 << 29, SMULWB(bNrm, bInv)), 3);
    result = SMLAWW(result, err, bInv);
    int lshift = 61 - bHead - Qres;
    if (lshift <= 0) return LSHIFT_SAT32(result, -lshift);
    if (lshift < 32) return result >> lshift;
    return 0;
}

// The integer part of the Q7 log picks the power of two, and the low 7 bits bend the fraction by a
// parabola. For example, 1088 (8.5) gives out 256 and frac 64. The curve turns 64 into 53, and the
// result is 256 + 106 = 362.
std::int32_t SBL_log2lin(std::int32_t inLog_Q7) {
    if (inLog_Q7 < 0) return 0;
    if (inLog_Q7 > kMaxLog2_Q7) return INT32_MAX;  // beyond the 32-bit range
    std::int32_t out = 1 << (inLog_Q7 >> 7);
    std::int32_t frac = inLog_Q7 & 0x7F;
    // Piecewise parabolic approximation of the fractional part.
    frac = SMLAWB(frac, frac * (kOne_Q7 - frac), kPow2FracCurve_Q16);
    // Once out is 2^16 or more, out times frac could pass 32 bits, so out is shifted down before
    // the multiply.
    if (inLog_Q7 < kLog2Of65536_Q7)  // small results keep the fraction's precision
        out = out + ((out * frac) >> 7);
    else
        out = out + (out >> 7) * frac;
    return out;
}

// Schur recursion on c[0..order] with Q31 reflection coefficients. C holds two copies of the
// correlations that are updated against each other, and C[0][1] ends as the residual energy. A
// non-positive c[0] gives all-zero coefficients and a return of 0.
std::int32_t SBL_schur64(std::int32_t* rc_Q16, const std::int32_t* c, std::int32_t order) {
    std::int32_t C[17][2] = {};
    if (c[0] <= 0) {
        for (int k = 0; k < order; k++) rc_Q16[k] = 0;
        return 0;
    }
    for (int k = 0; k <= order; k++) C[k][0] = C[k][1] = c[k];
    for (int k = 0; k < order; k++) {
        // A coefficient of magnitude 1 or more cannot be kept stable. That stage gets the 0.99
        // clamp with the sign a computed coefficient would have, and every later stage is zeroed.
        if (abs32(C[k + 1][0]) >= C[0][1]) {
            // Unstable input: clamp this stage and stop the recursion.
            rc_Q16[k] = C[k + 1][0] > 0 ? -kMaxReflection_Q16 : kMaxReflection_Q16;
            for (int n = k + 1; n < order; n++) rc_Q16[n] = 0;
            break;
        }
        std::int32_t rc_Q31 = DIV32_varQ(-C[k + 1][0], C[0][1], 31);
        // The output is rounded from Q31 to Q16, while the update below keeps the full Q31 value.
        rc_Q16[k] = RSHIFT_ROUND(rc_Q31, 15);
        for (int n = 0; n < order - k; n++) {
            std::int32_t t1 = C[n + k + 1][0];
            std::int32_t t2 = C[n][1];
            // SMMUL of a doubled value by a Q31 coefficient gives (2 t2 rc_Q31) >> 32, which is t2
            // times the coefficient.
            C[n + k + 1][0] = ADD32(t1, SMMUL(LSHIFT32(t2, 1), rc_Q31));
            C[n][1] = ADD32(t2, SMMUL(LSHIFT32(t1, 1), rc_Q31));
        }
    }
    return C[0][1];
}

// Same recursion with Q15 coefficients. The inputs are first scaled so c[0] has exactly two
// leading zeros: for example, c[0] = 1000 (22 leading zeros) shifts every entry left by 20. The
// returned energy is at that scaled level.
std::int32_t SBL_schur(std::int16_t* rc_Q15, const std::int32_t* c, std::int32_t order) {
    std::int32_t C[17][2] = {};
    std::int32_t lz = SBL_CLZ32(c[0]);
    for (int k = 0; k <= order; k++) {
        std::int32_t v = c[k];
        if (lz < 2) v >>= 1;
        else if (lz > 2) v = LSHIFT32(v, lz - 2);
        C[k][0] = C[k][1] = v;
    }
    for (int k = 0; k < order; k++) {
        if (abs32(C[k + 1][0]) >= C[0][1]) {
            rc_Q15[k] = C[k + 1][0] > 0 ? -kMaxReflection_Q15 : kMaxReflection_Q15;
            for (int n = k + 1; n < order; n++) rc_Q15[n] = 0;
            break;
        }
        // The divisor is the energy's upper 17 bits, floored at 1 so it is never zero. The
        // quotient is in Q15 and saturated to 16 bits.
        std::int32_t rc = SAT16(-C[k + 1][0] / MAX(C[0][1] >> 15, 1));
        rc_Q15[k] = static_cast<std::int16_t>(rc);
        for (int n = 0; n < order - k; n++) {
            std::int32_t t1 = C[n + k + 1][0];
            std::int32_t t2 = C[n][1];
            C[n + k + 1][0] = SMLAWB(t1, LSHIFT32(t2, 1), rc);
            C[n][1] = SMLAWB(t2, LSHIFT32(t1, 1), rc);
        }
    }
    return C[0][1];
}

// Factors A as L D L^T, where L is in Q16 with a unit diagonal and each 1/D is kept as a Q36 value
// plus a Q48 correction. It then solves by forward substitution, scaling by 1/D and back
// substitution. When a pivot falls below diagMin, every diagonal entry of A is raised and the
// factorisation restarts, for at most M passes; A keeps those increases on return.
void SBL_solve_LDL_FIX(std::int32_t* A, int M, const std::int32_t* b, std::int32_t* x_Q16) {
    std::int32_t L[16][16] = {};
    std::int32_t D[16] = {};
    std::int32_t invQ36[16] = {}, invQ48[16] = {};
    std::int32_t v[16] = {};
    // Floor for the pivots. For example, A[0] + A[M*M-1] = 2^30 gives SMMUL(2^30, 21475) = 5368,
    // which is above the 512 minimum.
    const std::int32_t diagMin = MAX(SMMUL(ADD_SAT32(A[0], A[M * M - 1]), kDiagonalFloor_Q32), kMinDiagonal);
    bool again = true;
    for (int pass = 0; pass < M && again; pass++) {
        again = false;
        for (int j = 0; j < M; j++) {
            std::int32_t t = 0;
            for (int i = 0; i < j; i++) {
                // v[i] = D[i] L[j][i] is kept so the column of L below row j can reuse it.
                v[i] = SMULWW(D[i], L[j][i]);
                t = SMLAWW(t, v[i], L[j][i]);
            }
            t = SUB32(A[j * M + j], t);
            if (t < diagMin) {
                // Not positive enough: lift the diagonal and start over.
                t = SUB32(MUL32(pass + 1, diagMin), t);
                for (int i = 0; i < M; i++) A[i * M + i] = ADD32(A[i * M + i], t);
                again = true;
                break;
            }
            D[j] = t;
            invQ36[j] = INVERSE32_varQ(t, 36);
            std::int32_t q40 = LSHIFT32(invQ36[j], 4);
            // One is 2^24 at this scale. err is how far t times the Q40 inverse falls short of
            // one, and invQ48 is the correction built from it. Both the column of L and the
            // scaling of y use the sum of the two parts.
            std::int32_t err = SUB32(1 << 24, SMULWW(t, q40));
            invQ48[j] = SMULWW(err, q40);
            L[j][j] = 65536;
            for (int i = j + 1; i < M; i++) {
                std::int32_t s = 0;
                for (int k = 0; k < j; k++) s = SMLAWW(s, v[k], L[i][k]);
                s = SUB32(A[i * M + j], s);
                L[i][j] = ADD32(SMMUL(s, invQ48[j]), SMULWW(s, invQ36[j]) >> 4);
            }
        }
    }
    std::int32_t y[16];
    // Forward substitution with the unit lower triangle, then scaling by 1/D through the two-part
    // inverse, then back substitution with L transposed into x_Q16.
    for (int i = 0; i < M; i++) {
        std::int32_t s = 0;
        for (int j = 0; j < i; j++) s = SMLAWW(s, L[i][j], y[j]);
        y[i] = SUB32(b[i], s);
    }
    for (int i = 0; i < M; i++) y[i] = ADD32(SMMUL(y[i], invQ48[i]), SMULWW(y[i], invQ36[i]) >> 4);
    for (int i = M - 1; i >= 0; i--) {
        std::int32_t s = 0;
        for (int j = i + 1; j < M; j++) s = SMLAWW(s, L[j][i], x_Q16[j]);
        x_Q16[i] = SUB32(y[i], s);
    }
}

// Adds noise to each diagonal entry of the D x D matrix XX and to the scalar xx, so both grow by
// the same amount.
void SBL_regularize_correlations_FIX(std::int32_t* XX, std::int32_t* xx, std::int32_t noise, int D) {
    for (int i = 0; i < D; i++) XX[i * D + i] = ADD32(XX[i * D + i], noise);
    xx[0] = ADD32(xx[0], noise);
}

// Evaluates wxx - 2 c'wXx + c'wXX c, with c in Q(cQ). The terms are formed at half scale: wxx/2,
// the cross term once, and the upper triangle plus half the diagonal. The result is doubled at the
// end and clamped to between 1 and INT32_MAX >> 1.
std::int32_t SBL_residual_energy16_covar_FIX(const std::int16_t* c, const std::int32_t* wXX,
                                             const std::int32_t* wXx, std::int32_t wxx, int D, int cQ) {
    int lshifts = 16 - cQ;
    int Qxtra = lshifts;
    std::int32_t cMax = 0;
    for (int i = 0; i < D; i++) cMax = MAX(cMax, static_cast<std::int32_t>(ABS(static_cast<int>(c[i]))));
    // SMLAWB reads only 16 bits of cn. Shifting by clz - 17 leaves the largest coefficient below
    // 2^15; all-zero c gives 15.
    Qxtra = MIN(Qxtra, SBL_CLZ32(cMax) - 17);
    std::int32_t wMax = MAX(wXX[0], wXX[D * D - 1]);
    // Also limits the shift so the quadratic sum, roughly D times wMax times cMax, keeps headroom.
    Qxtra = MIN(Qxtra, SBL_CLZ32(MUL32(D, SMULWB(wMax, cMax) >> 4)) - 5);
    Qxtra = MAX(Qxtra, 0);
    std::int32_t cn[16];
    for (int i = 0; i < D; i++) cn[i] = LSHIFT32(c[i], Qxtra);
    lshifts -= Qxtra;
    std::int32_t t = 0;
    for (int i = 0; i < D; i++) t = SMLAWB(t, wXx[i], cn[i]);
    std::int32_t nrg = SUB32(wxx >> (1 + lshifts), t);
    std::int32_t t2 = 0;
    for (int i = 0; i < D; i++) {
        t = 0;
        const std::int32_t* row = wXX + i * D;
        for (int j = i + 1; j < D; j++) t = SMLAWB(t, row[j], cn[j]);
        t = SMLAWB(t, row[i] >> 1, cn[i]);
        t2 = SMLAWB(t2, t, cn[i]);
    }
    nrg = ADD32(nrg, LSHIFT32(t2, lshifts));
    if (nrg < 1) return 1;
    if (nrg > (INT32_MAX >> (lshifts + 2))) return INT32_MAX >> 1;
    return LSHIFT32(nrg, lshifts + 1);
}

namespace {

// Sorts the first K of L values in place (in the order `before` gives) with
// their original indices; values past the K-th only need to beat the K-th
// to enter, and then only the first K places stay meaningful.
template <typename T, typename Before>
void insertionSortFirstK(T* a, int* index, int L, int K, Before before) {
    for (int i = 0; i < K; i++) index[i] = i;
    for (int i = 1; i < K; i++) {
        const T value = a[i];
        int j = i - 1;
        for (; j >= 0 && before(value, a[j]); j--) {
            a[j + 1] = a[j];
            index[j + 1] = index[j];
        }
        a[j + 1] = value;
        // index records where each value came from, so after the first loop index[j] is the
        // original position of a[j].
        index[j + 1] = i;
    }
    for (int i = K; i < L; i++) {
        const T value = a[i];
        // A later value enters only if it comes before the current K-th, which it then pushes out.
        if (before(value, a[K - 1])) {
            int j = K - 2;
            for (; j >= 0 && before(value, a[j]); j--) {
                a[j + 1] = a[j];
                index[j + 1] = index[j];
            }
            a[j + 1] = value;
            index[j + 1] = i;
        }
    }
}

}  // namespace

void SBL_insertion_sort_increasing(std::int32_t* a, int* index, int L, int K) {
    insertionSortFirstK(a, index, L, K, [](std::int32_t x, std::int32_t y) { return x < y; });
}

void SBL_insertion_sort_decreasing_int16(std::int16_t* a, int* index, int L, int K) {
    insertionSortFirstK(a, index, L, K, [](std::int16_t x, std::int16_t y) { return x > y; });
}

// Sorts all L values in increasing order, without indices.
void SBL_insertion_sort_increasing_all_values(std::int32_t* a, int L) {
    for (int i = 1; i < L; i++) {
        std::int32_t value = a[i];
        int j = i - 1;
        for (; j >= 0 && value < a[j]; j--) a[j + 1] = a[j];
        a[j + 1] = value;
    }
}

void SBL_sum_sqr_shift(std::int32_t* energy, int* shift, const std::int16_t* x, int len) {
    // Pairs always start at the first sample, so the result does not depend on
    // where the buffer lies in memory.
    std::uint32_t nrg = 0;
    int shft = 0;
    int i = 0;
    for (; i + 1 < len; i += 2) {
        std::uint32_t pair = static_cast<std::uint32_t>(SMULBB(x[i], x[i])) +
                             static_cast<std::uint32_t>(SMULBB(x[i + 1], x[i + 1]));
        nrg += pair >> shft;
        // Two 16-bit squares sum to at most 2^31, so each pair fits in 32 bits unsigned. Once the
        // running sum reaches bit 31, it is shifted down by 2, and every later pair is shifted by
        // the same total.
        if (static_cast<std::int32_t>(nrg) < 0) {
            nrg >>= 2;
            shft += 2;
        }
    }
    if (i < len) nrg += static_cast<std::uint32_t>(SMULBB(x[i], x[i])) >> shft;
    // The final check clears the top two bits, so the energy fits in 30 bits.
    if (nrg & 0xC0000000u) {
        nrg >>= 2;
        shft += 2;
    }
    *shift = shft;
    *energy = static_cast<std::int32_t>(nrg);
}

void SBL_scale_copy_vector16(std::int16_t* out, const std::int16_t* in, std::int32_t gain_Q16, int len) {
    // out = gain_Q16 x in >> 16, truncated to 16 bits; for example, a gain of 32768 halves each
    // sample.
    for (int i = 0; i < len; i++) out[i] = static_cast<std::int16_t>(SMULWB(gain_Q16, in[i]));
}

void SBL_scale_vector32_Q26_lshift_18(std::int32_t* data, std::int32_t gain_Q26, int len) {
    // Multiplying by Q26 and shifting right by 8 equals applying the gain and then shifting left
    // by 18 (26 - 8).
    for (int i = 0; i < len; i++) data[i] = wrap32((static_cast<std::int64_t>(data[i]) * gain_Q26) >> 8);
}
