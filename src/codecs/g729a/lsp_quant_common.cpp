/*
 * Rebuilds quantised LSFs from codebook indices. The two codebook parts are summed, spread apart
 * by two passes of Lsp_expand_1_2, turned into LSFs by the switched MA predictor over freq_prev,
 * and stabilised. Lsp_prev_extract inverts the predictor, so an encoder can search in the codebook
 * domain. Lsp_get_quant stores the unpredicted vector in freq_prev, so encoder and decoder keep
 * identical histories only if they call it for the same frames in the same order.
 */
#include "codecs/g729a/lsp_quant_common.h"

#include <cstring>

namespace pv::g729a {

void Lsp_expand_1_2(Word16 buf[], Word16 gap) {
    for (int j = 1; j < M; ++j) {
        // Half the shortfall below gap, computed in 32 bits: buf[j-1]=1000, buf[j]=1010 and gap=20
        // give 5, moving them to 995 and 1015.
        const Word16 diff = static_cast<Word16>((Word32(buf[j - 1]) - buf[j] + gap) >> 1);
        if (diff > 0) {
            buf[j - 1] = sub(buf[j - 1], diff);
            buf[j] = add(buf[j], diff);
        }
    }
}

void Lsp_stability(Word16 buf[]) {
    for (int j = 0; j < M - 1; ++j) {
        // A single pass of neighbour swaps.
        if (Word32(buf[j + 1]) - buf[j] < 0) {
            const Word16 t = buf[j + 1];
            buf[j + 1] = buf[j];
            buf[j] = t;
        }
    }
    if (buf[0] < L_LIMIT) buf[0] = L_LIMIT;
    for (int j = 0; j < M - 1; ++j) {
        // Pushes each value up to at least GAP3 above its already corrected predecessor, so one
        // correction can ripple upward.
        if (Word32(buf[j + 1]) - buf[j] < GAP3) buf[j + 1] = add(buf[j], GAP3);
    }
    if (buf[M - 1] > M_LIMIT) buf[M - 1] = M_LIMIT;
}

void Lsp_prev_compose(const Word16 buf[], Word16 lsf[], const Word16 fg[MA_NP][M],
                      const Word16 freq_prev[MA_NP][M], const Word16 fg_sum[]) {
    for (int j = 0; j < M; ++j) {
        Word32 L_acc = L_mult(buf[j], fg_sum[j]);
        for (int k = 0; k < MA_NP; ++k) L_acc = L_mac(L_acc, freq_prev[k][j], fg[k][j]);
        lsf[j] = extract_h(L_acc);
    }
}

void Lsp_prev_extract(const Word16 lsf[], Word16 lsf_ele[], const Word16 fg[MA_NP][M],
                      const Word16 freq_prev[MA_NP][M], const Word16 fg_sum_inv[]) {
    for (int j = 0; j < M; ++j) {
        Word32 L_temp = L_deposit_h(lsf[j]);
        for (int k = 0; k < MA_NP; ++k) L_temp = L_msu(L_temp, freq_prev[k][j], fg[k][j]);
        const Word16 temp = extract_h(L_temp);
        L_temp = L_mult(temp, fg_sum_inv[j]);  // inverse in Q12
        lsf_ele[j] = extract_h(L_shl(L_temp, 3));
    }
}

void Lsp_prev_update(const Word16 lsf_ele[], Word16 freq_prev[MA_NP][M]) {
    // Copies from the oldest row down, so no row is overwritten before it has moved; row 0 then
    // takes the newest vector.
    for (int k = MA_NP - 1; k > 0; --k) std::memcpy(freq_prev[k], freq_prev[k - 1], M * sizeof(Word16));
    std::memcpy(freq_prev[0], lsf_ele, M * sizeof(Word16));
}

void Lsp_get_quant(const Word16 cb1[][M], const Word16 cb2[][M], int code0, int code1, int code2,
                   const Word16 fgm[MA_NP][M], Word16 freq_prev[MA_NP][M], Word16 lsfq[],
                   const Word16 fgm_sum[]) {
    Word16 buf[M];
    for (int j = 0; j < NC; ++j) buf[j] = add(cb1[code0][j], cb2[code1][j]);
    for (int j = NC; j < M; ++j) buf[j] = add(cb1[code0][j], cb2[code2][j]);
    Lsp_expand_1_2(buf, GAP1);
    Lsp_expand_1_2(buf, GAP2);
    Lsp_prev_compose(buf, lsfq, fgm, freq_prev, fgm_sum);
    Lsp_prev_update(buf, freq_prev);
    Lsp_stability(lsfq);
}

}  // namespace pv::g729a
