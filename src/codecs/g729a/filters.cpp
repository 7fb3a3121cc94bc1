#include "codecs/g729a/filters.h"

#include <cstring>

#include "codecs/g729a/g729a_tables.h"

namespace pv::g729a {

// Sums of a few 16x16 products are formed exactly in 64 bits and saturated
// once, which gives the sign-correct saturated result the 32-bit operators
// would give.

void Residu(const Word16 a[], const Word16 x[], Word16 y[], int lg) {
    for (int i = 0; i < lg; ++i) {
        std::int64_t s = 0;
        for (int j = 0; j <= M; ++j) s += Word32(a[j]) * x[i - j];
        y[i] = round16(sat32(s << 4));  // Q12 -> Q16, round to Q0
    }
}

namespace {

// Returns true when a sample overflowed (only checked with check set).
bool synthesise(const Word16 a[], const Word16 x[], Word16 out[], int lg, const Word16 mem[], bool check) {
    Word16 tmp[M + 2 * L_SUBFR];  // memory then outputs; lg never exceeds 80
    std::memcpy(tmp, mem, M * sizeof(Word16));
    Word16* yy = tmp + M;
    for (int i = 0; i < lg; ++i) {
        std::int64_t s = std::int64_t(x[i]) * a[0];
        for (int j = 1; j <= M; ++j) s -= Word32(a[j]) * yy[i - j];
        const std::int64_t scaled = s << 4;
        if (check && (scaled > MAX_32 || scaled < MIN_32)) return true;
        yy[i] = round16(sat32(scaled));
    }
    std::memcpy(out, yy, lg * sizeof(Word16));
    return false;
}

}  // namespace

void Syn_filt(const Word16 a[], const Word16 x[], Word16 y[], int lg, Word16 mem[], bool update) {
    synthesise(a, x, y, lg, mem, false);
    if (update) std::memcpy(mem, &y[lg - M], M * sizeof(Word16));
}

int Syn_filt_overflow(const Word16 a[], const Word16 x[], Word16 y[], int lg, const Word16 mem[]) {
    return synthesise(a, x, y, lg, mem, true) ? 1 : 0;
}

void Pred_lt_3(Word16 exc[], int T0, int frac, int L) {
    const Word16* x0 = &exc[-T0];
    frac = -frac;
    if (frac < 0) {
        frac += UP_SAMP;
        --x0;
    }
    for (int j = 0; j < L; ++j) {
        const Word16* x1 = x0++;
        const Word16* x2 = x0;
        const Word16* c1 = &inter_3l[frac];
        const Word16* c2 = &inter_3l[UP_SAMP - frac];
        std::int64_t s = 0;
        for (int i = 0, k = 0; i < L_INTER10; ++i, k += UP_SAMP) {
            s += Word32(x1[-i]) * c1[k];
            s += Word32(x2[i]) * c2[k];
        }
        exc[j] = round16(sat32(s << 1));
    }
}

Word32 Dot_Product(const Word16 x[], const Word16 y[], int lg) {
    std::int64_t s = 0;
    for (int i = 0; i < lg; ++i) s += Word32(x[i]) * y[i];
    return sat32(s << 1);
}

namespace {

// One second-order pole-zero section in the codec's double precision:
// products of the outputs as high word times coefficient plus (low word
// times coefficient) >> 15, all doubled like L_mult, then scaled by shift.
Word32 biquad(filter_state* st, Word16 x, const Word16 b[3], const Word16 a[2], int shift) {
    std::int64_t s = 2 * (std::int64_t(b[0]) * x + std::int64_t(b[1]) * st->x0 + std::int64_t(b[2]) * st->x1);
    s += 2 * (std::int64_t(st->y1_hi) * a[0] + ((Word32(st->y1_lo) * a[0]) >> 15));
    s += 2 * (std::int64_t(st->y2_hi) * a[1] + ((Word32(st->y2_lo) * a[1]) >> 15));
    const Word32 y = sat32(s << shift);
    st->x1 = st->x0;
    st->x0 = x;
    st->y2_hi = st->y1_hi;
    st->y2_lo = st->y1_lo;
    L_Extract(y, &st->y1_hi, &st->y1_lo);
    return y;
}

constexpr Word16 kPreB[3] = {1899, -3798, 1899};  // Q12
constexpr Word16 kPreA[2] = {7807, -3733};
constexpr Word16 kPostB[3] = {7699, -15398, 7699};  // Q13
constexpr Word16 kPostA[2] = {15836, -7667};

}  // namespace

void Init_Pre_Process(pre_process_state* st) { *st = {}; }

void Pre_Process(pre_process_state* st, const Word16 in[], Word16 out[], int lg) {
    for (int i = 0; i < lg; ++i) out[i] = round16(biquad(st, in[i], kPreB, kPreA, 3));
}

void Init_Post_Process(post_process_state* st) { *st = {}; }

void Post_Process(post_process_state* st, const Word16 in[], Word16 out[], int lg) {
    for (int i = 0; i < lg; ++i) out[i] = round16(L_shl(biquad(st, in[i], kPostB, kPostA, 2), 1));
}

}  // namespace pv::g729a
