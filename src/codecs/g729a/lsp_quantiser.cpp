/*
 * Quantises one frame's LSPs. They are converted to LSFs and weighted by Get_wegt. For each MA
 * predictor mode, the codebook-domain target from Lsp_prev_extract is searched: a first stage
 * keeps four candidates, and a second stage is split into two halves. The mode and indices with
 * the lowest weighted error are rebuilt through Lsp_get_quant, which also advances freq_prev, so
 * the encoder's history follows the decoder's. The indices are packed into two parameter words.
 */
#include "codecs/g729a/lsp_quantiser.h"

#include <cstring>

#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_math.h"
#include "codecs/g729a/lsp_quant_common.h"

namespace pv::g729a {

namespace {

constexpr int kFirstStageCandidates = 4;
constexpr Word16 kPi = 25736;  // Q13

std::int64_t weighted_error(const Word16 target[], const Word16 v[], const Word32 w[], int from, int to) {
    std::int64_t e = 0;
    for (int j = from; j < to; ++j) {
        Word32 d = Word32(target[j]) - v[j];
        // Clamping keeps d*d within 32 bits; an unclamped difference of two 16-bit values can
        // reach 65535.
        if (d > MAX_16) d = MAX_16;
        if (d < -MAX_16) d = -MAX_16;
        e += std::int64_t(w[j]) * (d * d);
    }
    return e;
}

struct Result {
    int cand1 = 0, cand2 = 0, cand3 = 0;
    std::int64_t dist = INT64_MAX;
};

// Best codebook indices for one predictor; target is the codebook-domain
// vector, w the weights scaled by the predictor's fg_sum squared.
Result search(const Word16 target[], const Word32 w[]) {
    // First stage: the few nearest vectors.
    int cands[kFirstStageCandidates];
    std::int64_t errs[kFirstStageCandidates];
    int kept = 0;
    for (int k = 0; k < NC0; ++k) {
        const std::int64_t e = weighted_error(target, lspcb1[k], w, 0, M);
        int at = kept;
        while (at > 0 && e < errs[at - 1]) --at;
        if (at >= kFirstStageCandidates) continue;
        // With a full list the last slot is overwritten, dropping the worst candidate.
        const int last = kept < kFirstStageCandidates ? kept : kFirstStageCandidates - 1;
        for (int i = last; i > at; --i) {
            cands[i] = cands[i - 1];
            errs[i] = errs[i - 1];
        }
        cands[at] = k;
        errs[at] = e;
        if (kept < kFirstStageCandidates) ++kept;
    }
    Result best;
    for (int c = 0; c < kept; ++c) {
        const Word16* v1 = lspcb1[cands[c]];
        Word16 rest[M];
        for (int j = 0; j < M; ++j) rest[j] = sub(target[j], v1[j]);
        // Second stage, each half on its own.
        int c2 = 0, c3 = 0;
        std::int64_t e2 = INT64_MAX, e3 = INT64_MAX;
        for (int k = 0; k < NC1; ++k) {
            const std::int64_t lo = weighted_error(rest, lspcb2[k], w, 0, NC);
            const std::int64_t hi = weighted_error(rest, lspcb2[k], w, NC, M);
            if (lo < e2) { e2 = lo; c2 = k; }
            if (hi < e3) { e3 = hi; c3 = k; }
        }
        // The rebuilt vector as the decoder rearranges it.
        Word16 buf[M];
        for (int j = 0; j < NC; ++j) buf[j] = add(v1[j], lspcb2[c2][j]);
        for (int j = NC; j < M; ++j) buf[j] = add(v1[j], lspcb2[c3][j]);
        Lsp_expand_1_2(buf, GAP1);
        Lsp_expand_1_2(buf, GAP2);
        // Scores the candidate after the decoder's rearrangement, not as the sum of the two stage
        // errors.
        const std::int64_t d = weighted_error(target, buf, w, 0, M);
        if (d < best.dist) best = {cands[c], c2, c3, d};
    }
    return best;
}

}  // namespace

void Get_wegt(const Word16 lsf[], Word16 wegt[]) {
    for (int i = 0; i < M; ++i) {
        const Word32 below = i == 0 ? 0 : lsf[i - 1];
        const Word32 above = i == M - 1 ? kPi : lsf[i + 1];
        const Word32 d = above - below - 8192;  // spacing less one radian, Q13
        Word32 w = 2048;                        // 1.0 in Q11
        // Example: a spacing of 0.5 rad (4096) gives d=-4096 and w=2048+5120=7168, which is 3.5 in
        // Q11.
        if (d < 0) w += (10 * d * d) >> 15;     // 10 d^2 + 1
        if (i == 4 || i == 5) w = (w * 19661) >> 14;  // times 1.2
        wegt[i] = sat16(w);
    }
}

void Lsp_encw_reset(Word16 freq_prev[MA_NP][M]) {
    for (int k = 0; k < MA_NP; ++k) std::memcpy(freq_prev[k], freq_prev_reset, M * sizeof(Word16));
}

void Qua_lsp(Word16 freq_prev[MA_NP][M], const Word16 lsp[], Word16 lsp_q[], Word16 ana[]) {
    Word16 lsf[M];
    Lsp_lsf2(lsp, lsf, M);
    Word16 wegt[M];
    Get_wegt(lsf, wegt);

    Result best;
    int best_mode = 0;
    for (int mode = 0; mode < MODE; ++mode) {
        Word16 target[M];
        Lsp_prev_extract(lsf, target, fg[mode], freq_prev, fg_sum_inv[mode]);
        Word32 w[M];
        for (int j = 0; j < M; ++j) {
            // An error e in the codebook domain is e * fg_sum in the LSFs.
            const Word32 s = fg_sum[mode][j];
            w[j] = static_cast<Word32>((std::int64_t(wegt[j]) * s * s) >> 20);
        }
        const Result r = search(target, w);
        // Only a strictly smaller distance wins, so ties keep the lower mode.
        if (r.dist < best.dist) {
            best = r;
            best_mode = mode;
        }
    }
    Word16 lsf_q[M];
    Lsp_get_quant(lspcb1, lspcb2, best.cand1, best.cand2, best.cand3, fg[best_mode], freq_prev, lsf_q,
                  fg_sum[best_mode]);
    Lsf_lsp2(lsf_q, lsp_q, M);
    // The mode sits above the first-stage index bits; the second word holds both second-stage
    // indices.
    ana[0] = static_cast<Word16>(best_mode << NC0_B | best.cand1);
    ana[1] = static_cast<Word16>(best.cand2 << NC1_B | best.cand3);
}

}  // namespace pv::g729a
