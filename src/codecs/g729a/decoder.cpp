#include "codecs/g729a/decoder.h"

#include <cstring>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/gain_predict.h"
#include "codecs/g729a/gain_quantiser.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_math.h"
#include "codecs/g729a/lsp_quant_common.h"

namespace pv::g729a {

namespace {

constexpr Word16 kLspReset[M] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
constexpr int kExcHistory = PIT_MAX + L_INTERPOL;

void D_lsp(decod_state* st, const Word16 prm[], Word16 lsp_q[], bool erase) {
    Word16 lsf_q[M];
    if (!erase) {
        const int mode = (prm[0] >> NC0_B) & 1;
        const int code0 = prm[0] & (NC0 - 1);
        const int code1 = (prm[1] >> NC1_B) & (NC1 - 1);
        const int code2 = prm[1] & (NC1 - 1);
        Lsp_get_quant(lspcb1, lspcb2, code0, code1, code2, fg[mode], st->freq_prev, lsf_q, fg_sum[mode]);
        std::memcpy(st->prev_lsp, lsf_q, sizeof lsf_q);
        st->prev_ma = static_cast<Word16>(mode);
    } else {
        std::memcpy(lsf_q, st->prev_lsp, sizeof lsf_q);
        Word16 buf[M];
        Lsp_prev_extract(st->prev_lsp, buf, fg[st->prev_ma], st->freq_prev, fg_sum_inv[st->prev_ma]);
        Lsp_prev_update(buf, st->freq_prev);
    }
    Lsf_lsp2(lsf_q, lsp_q, M);
}

void Dec_gain(decod_state* st, Word16 index, const Word16 code[], bool bfi) {
    if (bfi) {
        Word16 gp = mult(st->gain_pitch, 29491);
        if (gp > 29491) gp = 29491;
        st->gain_pitch = gp;
        st->gain_code = mult(st->gain_code, 32111);
        Gain_update_erasure(st->past_qua_en);
        return;
    }
    const int index1 = imap1[(index >> NCODE2_B) & (NCODE1 - 1)];
    const int index2 = imap2[index & (NCODE2 - 1)];
    st->gain_pitch = add(gbk1[index1][0], gbk2[index2][0]);
    Word16 gcode0, exp_gcode0;
    Gain_predict(st->past_qua_en, code, L_SUBFR, &gcode0, &exp_gcode0);
    const Word32 L_gbk12 = Word32(gbk1[index1][1]) + gbk2[index2][1];  // Q13
    st->gain_code = code_gain(gcode0, exp_gcode0, L_gbk12);
    Gain_update(st->past_qua_en, L_gbk12);
}

}  // namespace

Word16 Random(Word16* seed) {
    *seed = static_cast<Word16>(static_cast<std::uint16_t>(*seed) * 31821u + 13849u);
    return *seed;
}

Word16 Parity_Pitch(Word16 pitch_index) {
    return static_cast<Word16>((1 + __builtin_popcount((pitch_index >> 2) & 0x3f)) & 1);
}

Word16 Check_Parity_Pitch(Word16 pitch_index, Word16 parity) {
    return Parity_Pitch(pitch_index) == (parity & 1) ? 0 : 1;
}

void Dec_lag3(Word16 index, Word16 pit_min, Word16 pit_max, int i_subfr, Word16* T0, Word16* T0_frac) {
    if (i_subfr == 0) {
        if (index < 197) {
            *T0 = static_cast<Word16>((index + 2) / 3 + 19);
            *T0_frac = static_cast<Word16>(index - *T0 * 3 + 58);
        } else {
            *T0 = static_cast<Word16>(index - 112);
            *T0_frac = 0;
        }
        return;
    }
    Word16 T0_min = static_cast<Word16>(*T0 - 5);
    if (T0_min < pit_min) T0_min = pit_min;
    Word16 T0_max = static_cast<Word16>(T0_min + 9);
    if (T0_max > pit_max) {
        T0_max = pit_max;
        T0_min = static_cast<Word16>(T0_max - 9);
    }
    const Word16 i = static_cast<Word16>((index + 2) / 3 - 1);
    *T0 = static_cast<Word16>(i + T0_min);
    *T0_frac = static_cast<Word16>(index - 2 - i * 3);
}

void Decod_ACELP(Word16 sign, Word16 index, Word16 cod[]) {
    int pos[4];
    pos[0] = (index & 7) * 5;
    index = static_cast<Word16>(index >> 3);
    pos[1] = (index & 7) * 5 + 1;
    index = static_cast<Word16>(index >> 3);
    pos[2] = (index & 7) * 5 + 2;
    index = static_cast<Word16>(index >> 3);
    const int j = index & 1;
    index = static_cast<Word16>(index >> 1);
    pos[3] = (index & 7) * 5 + 3 + j;
    std::memset(cod, 0, L_SUBFR * sizeof(Word16));
    for (int k = 0; k < 4; ++k) {
        cod[pos[k]] = (sign >> k) & 1 ? 8191 : -8192;
    }
}

void Lsp_decw_reset(decod_state* st) {
    for (auto& row : st->freq_prev) std::memcpy(row, freq_prev_reset, sizeof row);
    st->prev_ma = 0;
    std::memcpy(st->prev_lsp, freq_prev_reset, sizeof st->prev_lsp);
}

void Init_Decod_ld8a(decod_state* st) {
    std::memset(st->old_exc, 0, sizeof st->old_exc);
    st->exc = kExcHistory;
    std::memcpy(st->lsp_old, kLspReset, sizeof kLspReset);
    std::memset(st->mem_syn, 0, sizeof st->mem_syn);
    st->sharp = SHARPMIN;
    st->old_T0 = 60;
    st->gain_code = 0;
    st->gain_pitch = 0;
    Lsp_decw_reset(st);
    for (auto& e : st->past_qua_en) e = -14336;
    st->seed = 21845;
}

void Decod_ld8a(decod_state* st, Word16 parm[], Word16 synth[], Word16 A_t[], Word16 T2[]) {
    Word16* exc = st->old_exc + st->exc;
    const bool bfi = parm[0] != 0;
    ++parm;

    Word16 lsp_new[M];
    D_lsp(st, parm, lsp_new, bfi);
    Int_qlpc(st->lsp_old, lsp_new, A_t);
    std::memcpy(st->lsp_old, lsp_new, sizeof lsp_new);
    parm += 2;

    Word16 T0 = 0, T0_frac = 0;
    const Word16* Az = A_t;
    for (int i_subfr = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR, Az += MP1) {
        const Word16 index = *parm++;
        bool decoded;
        if (i_subfr == 0) {
            const bool bad_pitch = bfi || *parm++ != 0;
            decoded = !bad_pitch;
        } else {
            decoded = !bfi;
        }
        if (decoded) {
            Dec_lag3(index, PIT_MIN, PIT_MAX, i_subfr, &T0, &T0_frac);
            st->old_T0 = T0;
        } else {
            T0 = st->old_T0;
            T0_frac = 0;
            st->old_T0 = st->old_T0 < PIT_MAX ? static_cast<Word16>(st->old_T0 + 1) : PIT_MAX;
        }
        *T2++ = T0;

        Pred_lt_3(&exc[i_subfr], T0, T0_frac, L_SUBFR);

        if (bfi) {
            parm[0] = static_cast<Word16>(Random(&st->seed) & 0x1fff);
            parm[1] = static_cast<Word16>(Random(&st->seed) & 0x000f);
        }
        Word16 code[L_SUBFR];
        Decod_ACELP(parm[1], parm[0], code);
        parm += 2;
        const Word16 sharp2 = shl(st->sharp, 1);
        for (int i = T0; i < L_SUBFR; ++i) code[i] = add(code[i], mult(code[i - T0], sharp2));

        Dec_gain(st, *parm++, code, bfi);

        Word16 sharp = st->gain_pitch;
        if (sharp > SHARPMAX) sharp = SHARPMAX;
        if (sharp < SHARPMIN) sharp = SHARPMIN;
        st->sharp = sharp;

        for (int i = 0; i < L_SUBFR; ++i) {
            const std::int64_t v = 4 * (std::int64_t(exc[i + i_subfr]) * st->gain_pitch +
                                        std::int64_t(code[i]) * st->gain_code);
            exc[i + i_subfr] = round16(sat32(v));
        }

        if (Syn_filt_overflow(Az, &exc[i_subfr], &synth[i_subfr], L_SUBFR, st->mem_syn)) {
            for (auto& e : st->old_exc) e = static_cast<Word16>(e >> 2);
            Syn_filt(Az, &exc[i_subfr], &synth[i_subfr], L_SUBFR, st->mem_syn, true);
        } else {
            std::memcpy(st->mem_syn, &synth[i_subfr + L_SUBFR - M], M * sizeof(Word16));
        }
    }
    std::memmove(st->old_exc, st->old_exc + L_FRAME, kExcHistory * sizeof(Word16));
}

}  // namespace pv::g729a
