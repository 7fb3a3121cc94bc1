/*
 * Chooses the four signed pulses of a fixed-codebook vector for one subframe, one pulse per track,
 * with a focused search over correlations. ACELP_Code_A sharpens the impulse response h with the
 * pitch gain when T0 is shorter than the subframe, scales a copy, correlates the target with it
 * through Cor_h_X, splits the result into signs and magnitudes, and fills the signed correlation
 * matrix. best_pairs keeps the top pairs on two tracks, and complete adds the best pair on the
 * other two, all sharing one Choice; this runs once with tracks 0 and 1 first and once with 2 and
 * 3 first. The winner becomes the code vector, its filtered version y, a sign mask and a packed
 * position index.
 */
#include "codecs/g729a/acelp_search.h"

#include <cstring>

#include "codecs/g729a/g729a_constants.h"
#include "codecs/g729a/pitch_search.h"

namespace pv::g729a {

namespace {

constexpr Word16 kEnergyHighWordLimit = 32000;

constexpr int kTracks = 4;
constexpr int kStep = 5;
constexpr int kPairsKept = 4;  // first-pair candidates explored further

struct Track {
    int first;
    int count;
    int stride;
};
// Track 3 merges positions 5k+3 and 5k+4.
constexpr Track kTrack[kTracks] = {{0, 8, 5}, {1, 8, 5}, {2, 8, 5}, {3, 16, 0}};

// Track 3's stride field is unused because this interleaves it: k = 0, 1, 2, 3 give 3, 4, 8, 9,
// and k = 15 gives 39; track 1 with k = 2 gives 11.
inline int position(int track, int k) {
    if (track < 3) return kTrack[track].first + k * kStep;
    return 3 + (k >> 1) * kStep + (k & 1);
}

// sign must be filled before correlations(), which folds it into rr.
struct SearchData {
    Word16 dn[L_SUBFR];          // |Dn|
    Word16 sign[L_SUBFR];        // +1 / -1 from Dn
    Word32 rr[L_SUBFR][L_SUBFR]; // correlations with signs; diagonal halved
};

// Correlations of the scaled impulse response, along diagonals.
void correlations(const Word16 h[], SearchData* sd) {
    for (int d = 0; d < L_SUBFR; ++d) {
        std::int64_t s = 0;
        for (int i = L_SUBFR - 1 - d; i >= 0; --i) {
            // i runs downward, so the running sum grows by one product per step: at i it holds the
            // sum of h[n] * h[n + d] for n from 0 to L_SUBFR - 1 - j, the correlation of positions
            // i and j = i + d.
            const int k = L_SUBFR - 1 - d - i;  // newest term
            s += Word32(h[k]) * h[k + d];
            const Word32 v = static_cast<Word32>((s * 2) >> 16);
            const int j = i + d;
            // Signs are folded in so that pulse energies can be summed without them. The diagonal
            // is halved, so rr[a][a] + rr[b][b] + rr[a][b] is half of ra + rb + 2rab; every ratio
            // comparison shares that factor.
            const Word32 signed_v = sd->sign[i] == sd->sign[j] ? v : -v;
            if (d == 0) {
                sd->rr[i][i] = v >> 1;
            } else {
                sd->rr[i][j] = signed_v;
                sd->rr[j][i] = signed_v;
            }
        }
    }
}

// C^2 / E > best C^2 / E, compared without division.
inline bool better(Word32 c, Word32 e, Word32 best_c, Word32 best_e) {
    // Cross-multiplying is valid only because every e compared is positive: candidates with e <= 0
    // are skipped, and Choice starts at e = 1.
    return std::int64_t(c) * c * best_e > std::int64_t(best_c) * best_c * e;
}

struct Pair {
    int p0, p1;
    Word32 c, e;
};

// Best pairs of positions on tracks ta and tb, kept sorted, at most n.
int best_pairs(const SearchData& sd, int ta, int tb, Pair out[], int n) {
    int kept = 0;
    for (int a = 0; a < kTrack[ta].count; ++a) {
        const int pa = position(ta, a);
        for (int b = 0; b < kTrack[tb].count; ++b) {
            const int pb = position(tb, b);
            const Word32 c = Word32(sd.dn[pa]) + sd.dn[pb];
            const Word32 e = sd.rr[pa][pa] + sd.rr[pb][pb] + sd.rr[pa][pb];
            if (e <= 0) continue;
            // Insertion from the end: at moves up past every kept pair the candidate beats, and
            // ties stay behind. With n = 4 all kept, a candidate beating only out[2] and out[3]
            // lands at 2, out[2] moves to 3 and the old out[3] drops off; at >= n means it beats
            // none of a full list.
            int at = kept;
            while (at > 0 && better(c, e, out[at - 1].c, out[at - 1].e)) --at;
            if (at >= n) continue;
            const int last = kept < n ? kept : n - 1;
            for (int k = last; k > at; --k) out[k] = out[k - 1];
            out[at] = {pa, pb, c, e};
            if (kept < n) ++kept;
        }
    }
    return kept;
}

struct Choice {
    int pos[kTracks];
    Word32 c = 0, e = 1;
};

// With the pair fixed on its two tracks, the best pair on the other two.
void complete(const SearchData& sd, const Pair& fixed, int tc, int td, int slot_c, int slot_d, int slot_a, int slot_b,
              Choice* best) {
    // For each track-td position, pre holds its own energy plus its cross terms with the fixed
    // pair, none of which depend on the track-tc pulse; 16 entries cover track 3, the longest.
    Word32 pre[16];
    for (int k = 0; k < kTrack[td].count; ++k) {
        const int p = position(td, k);
        pre[k] = sd.rr[p][p] + sd.rr[fixed.p0][p] + sd.rr[fixed.p1][p];
    }
    for (int a = 0; a < kTrack[tc].count; ++a) {
        const int pc = position(tc, a);
        const Word32 c3 = fixed.c + sd.dn[pc];
        // fixed.e already holds the pair's own and cross terms, so only the new pulse's diagonal
        // and its cross terms with the pair are added.
        const Word32 e3 = fixed.e + sd.rr[pc][pc] + sd.rr[fixed.p0][pc] + sd.rr[fixed.p1][pc];
        for (int k = 0; k < kTrack[td].count; ++k) {
            const int pd = position(td, k);
            const Word32 c = c3 + sd.dn[pd];
            const Word32 e = e3 + pre[k] + sd.rr[pc][pd];
            if (e > 0 && better(c, e, best->c, best->e)) {
                best->c = c;
                best->e = e;
                // The slot arguments map tracks to pos[] entries, so the reversed order still
                // stores each pulse under its own track.
                best->pos[slot_a] = fixed.p0;
                best->pos[slot_b] = fixed.p1;
                best->pos[slot_c] = pc;
                best->pos[slot_d] = pd;
            }
        }
    }
}

}  // namespace

Word16 ACELP_Code_A(const Word16 x[], Word16 h[], Word16 T0, Word16 pitch_sharp, Word16 code[], Word16 y[],
                    Word16* sign) {
    const Word16 sharp = shl(pitch_sharp, 1);  // Q14 -> Q15
    // h is sharpened in place in rising i, so h[i - T0] may already be sharpened when T0 is under
    // half the subframe; the caller's h changes and later builds y.
    if (T0 < L_SUBFR) {
        for (int i = T0; i < L_SUBFR; ++i) h[i] = add(h[i], mult(h[i - T0], sharp));
    }

    // Working copy of h scaled for precision.
    Word16 hs[L_SUBFR];
    std::int64_t energy = 0;
    for (int i = 0; i < L_SUBFR; ++i) energy += Word32(h[i]) * h[i];
    const Word32 L_energy = sat32(energy * 2);
    if (extract_h(L_energy) > kEnergyHighWordLimit) {  // halve a response that is nearly full scale
        for (int i = 0; i < L_SUBFR; ++i) hs[i] = shr(h[i], 1);
    } else {
        // Energy grows with the square of h, so h is shifted by half the normalising shift: a norm
        // of 6 shifts h by 3 bits and its energy by 6.
        const Word16 k = static_cast<Word16>(norm_l(L_energy) >> 1);
        for (int i = 0; i < L_SUBFR; ++i) hs[i] = shl(h[i], k);
    }

    SearchData sd;
    Word16 Dn[L_SUBFR];
    Cor_h_X(hs, x, Dn);
    for (int i = 0; i < L_SUBFR; ++i) {
        sd.sign[i] = Dn[i] >= 0 ? 1 : -1;
        sd.dn[i] = abs_s(Dn[i]);
    }
    correlations(hs, &sd);

    // Two orders: pulses 0 and 1 first, then 2 and 3; and the reverse.
    Choice best;
    // Fallback positions, kept only if no candidate beats c = 0, e = 1.
    for (int k = 0; k < kTracks; ++k) best.pos[k] = position(k, 0);
    Pair pairs[kPairsKept];
    int n = best_pairs(sd, 0, 1, pairs, kPairsKept);
    for (int i = 0; i < n; ++i) complete(sd, pairs[i], 2, 3, 2, 3, 0, 1, &best);
    // The second order refills pairs but shares best, so the result is the better of both orders.
    n = best_pairs(sd, 2, 3, pairs, kPairsKept);
    for (int i = 0; i < n; ++i) complete(sd, pairs[i], 0, 1, 0, 1, 2, 3, &best);

    std::memset(code, 0, L_SUBFR * sizeof(Word16));
    std::memset(y, 0, L_SUBFR * sizeof(Word16));
    Word16 signs = 0;
    for (int k = 0; k < kTracks; ++k) {
        const int p = best.pos[k];
        const bool positive = sd.sign[p] > 0;
        if (positive) signs = static_cast<Word16>(signs | (1 << k));
        code[p] = add(code[p], positive ? PULSE_PLUS : PULSE_MINUS);
        // y is built from the sharpened h, not hs, by adding or subtracting h shifted to each
        // pulse's position.
        for (int i = p; i < L_SUBFR; ++i) y[i] = positive ? add(y[i], h[i - p]) : sub(y[i], h[i - p]);
    }
    *sign = signs;

    // Bits 0-2, 3-5 and 6-8 hold pos / 5 for tracks 0 to 2, bit 9 marks a track-3 pulse at 5m + 4,
    // and bits 10-12 hold its pos / 5. Example: positions 10, 6, 2, 19 give 2 | 1<<3 | 0<<6 | 1<<9
    // | 3<<10 = 3594.
    const int p3 = best.pos[3];
    const Word16 index = static_cast<Word16>(best.pos[0] / kStep | (best.pos[1] / kStep) << 3 |
                                             (best.pos[2] / kStep) << 6 | ((p3 % kStep) == 4 ? 1 : 0) << 9 |
                                             (p3 / kStep) << 10);
    // The code vector is sharpened after the index is packed, in the same way as h; y stays as
    // built.
    if (T0 < L_SUBFR) {
        for (int i = T0; i < L_SUBFR; ++i) code[i] = add(code[i], mult(code[i - T0], sharp));
    }
    return index;
}

}  // namespace pv::g729a
