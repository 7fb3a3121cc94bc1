/*
 * Encodes one frame into 11 parameters. It runs LP analysis and LSP quantisation over the speech
 * window and an open-loop pitch search on weighted speech. Then, for each subframe, it chooses a
 * closed-loop delay, the pulse codebook and the quantised gains against a weighted target. The
 * excitation it builds, the target filter memory mem_w0, and the speech, weighted-speech and
 * excitation histories live in g729a_enc_state and shift by one frame at the end.
 */
#include "codecs/g729a/encoder.h"

#include <cstring>

#include "codecs/g729a/acelp_search.h"
#include "codecs/g729a/decoder.h"
#include "codecs/g729a/filters.h"
#include "codecs/g729a/gain_quantiser.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_analysis.h"
#include "codecs/g729a/lpc_math.h"
#include "codecs/g729a/lsp_quantiser.h"
#include "codecs/g729a/pitch_search.h"

namespace pv::g729a {

namespace {

constexpr Word16 GAMMA1 = 24576;  // 0.75, perceptual weighting
constexpr Word16 MU_TILT = 22938; // 0.7, tilt of the weighting for the open-loop speech
constexpr int kExcHistory = PIT_MAX + L_INTERPOL;

}  // namespace

void Init_Coder_ld8a(g729a_enc_state* st) {
    std::memset(st->old_speech, 0, sizeof st->old_speech);
    // New samples land at new_speech, the last L_FRAME of old_speech. The frame being encoded
    // starts L_NEXT earlier, so the analysis window reaches L_NEXT samples past it.
    st->speech = L_TOTAL - L_FRAME - L_NEXT;
    st->p_window = L_TOTAL - L_WINDOW;
    st->new_speech = L_TOTAL - L_FRAME;
    std::memset(st->old_wsp, 0, sizeof st->old_wsp);
    st->wsp = PIT_MAX;
    std::memset(st->old_exc, 0, sizeof st->old_exc);
    st->exc = kExcHistory;
    std::memcpy(st->lsp_old, LSP_RESET, sizeof LSP_RESET);
    std::memcpy(st->lsp_old_q, LSP_RESET, sizeof LSP_RESET);
    std::memset(st->mem_w0, 0, sizeof st->mem_w0);
    std::memset(st->mem_w, 0, sizeof st->mem_w);
    std::memset(st->mem_zero, 0, sizeof st->mem_zero);
    st->sharp = SHARPMIN;
    Lsp_encw_reset(st->freq_prev);
    Init_exc_err(st->L_exc_err);
    for (auto& e : st->past_qua_en) e = PAST_QUA_EN_MIN;
    st->old_A[0] = ONE_Q12;
    std::memset(st->old_A + 1, 0, M * sizeof(Word16));
    st->old_rc[0] = st->old_rc[1] = 0;
}

void Coder_ld8a(g729a_enc_state* st, Word16 ana[]) {
    Word16* speech = st->old_speech + st->speech;
    Word16* wsp = st->old_wsp + st->wsp;
    Word16* exc = st->old_exc + st->exc;

    // 1-4: LP analysis, LSP quantisation, interpolation.
    Word16 Aq_t[2 * MP1], Ap_t[2 * MP1];
    {
        Word16 r_h[MP1], r_l[MP1], A[MP1], rc[M];
        Autocorr(st->old_speech + st->p_window, M, r_h, r_l);
        Lag_window(M, r_h, r_l);
        Levinson(r_h, r_l, A, rc, st->old_A, st->old_rc);
        Word16 lsp_new[M], lsp_new_q[M];
        Az_lsp(A, lsp_new, st->lsp_old);
        Qua_lsp(st->freq_prev, lsp_new, lsp_new_q, ana);
        // Qua_lsp writes two parameters.
        ana += 2;
        Int_qlpc(st->lsp_old_q, lsp_new_q, Aq_t);
        Weight_Az(&Aq_t[0], GAMMA1, M, &Ap_t[0]);
        Weight_Az(&Aq_t[MP1], GAMMA1, M, &Ap_t[MP1]);
        std::memcpy(st->lsp_old, lsp_new, sizeof lsp_new);
        std::memcpy(st->lsp_old_q, lsp_new_q, sizeof lsp_new_q);
    }

    // 5: residual (kept in exc: it extends the past excitation for delays
    // shorter than a subframe) and weighted speech.
    for (int i_subfr = 0, k = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR, k += MP1) {
        Residu(&Aq_t[k], &speech[i_subfr], &exc[i_subfr], L_SUBFR);
        Word16 Ap2[MP1];
        Ap2[0] = Ap_t[k];
        // Ap2 is Ap(z) times 1 - 0.7 z^-1, cut to M + 1 terms; filtering the residual through it
        // gives the weighted speech.
        for (int i = 1; i <= M; ++i) Ap2[i] = sub(Ap_t[k + i], mult(Ap_t[k + i - 1], MU_TILT));
        Syn_filt(Ap2, &exc[i_subfr], &wsp[i_subfr], L_SUBFR, st->mem_w, true);
    }

    // 6: open-loop pitch and the first subframe's search range.
    const Word16 T_op = Pitch_ol_fast(wsp, PIT_MAX, L_FRAME);
    // Seven delays around T_op, e.g. T_op 50 gives 47 to 53; at the limits the range is shifted
    // rather than cut.
    Word16 T0_min = static_cast<Word16>(T_op - 3);
    if (T0_min < PIT_MIN) T0_min = PIT_MIN;
    Word16 T0_max = static_cast<Word16>(T0_min + 6);
    if (T0_max > PIT_MAX) {
        T0_max = PIT_MAX;
        T0_min = static_cast<Word16>(T0_max - 6);
    }

    // 7: the two subframes.
    for (int i_subfr = 0, k = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR, k += MP1) {
        const Word16* Ap = &Ap_t[k];

        // mem_zero is never updated, so h1 is the impulse response of 1/Ap(z) and y1 the
        // zero-state filtering of exc after the pitch search.
        Word16 h1[L_SUBFR] = {ONE_Q12};  // an impulse
        Syn_filt(Ap, h1, h1, L_SUBFR, st->mem_zero, false);
        Word16 xn[L_SUBFR];
        Syn_filt(Ap, &exc[i_subfr], xn, L_SUBFR, st->mem_w0, false);

        Word16 T0_frac;
        const Word16 T0 = Pitch_fr3_fast(&exc[i_subfr], xn, h1, L_SUBFR, T0_min, T0_max, i_subfr, &T0_frac);
        const Word16 index = Enc_lag3(T0, T0_frac, &T0_min, &T0_max, PIT_MIN, PIT_MAX, i_subfr);
        *ana++ = index;
        if (i_subfr == 0) *ana++ = Parity_Pitch(index);

        Word16 y1[L_SUBFR];
        Syn_filt(Ap, &exc[i_subfr], y1, L_SUBFR, st->mem_zero, false);
        GainCorrelations gc;
        Word16 gain_pit = G_pitch(xn, y1, &gc.yy, &gc.xy, L_SUBFR);
        // The taming flag both clips the pitch gain here and is passed to Qua_gain.
        const bool taming = test_err(st->L_exc_err, T0, T0_frac) != 0;
        if (taming && gain_pit > GPCLIP) gain_pit = GPCLIP;

        Word16 xn2[L_SUBFR];
        for (int i = 0; i < L_SUBFR; ++i) {
            // y1 (Q0) times gain_pit (Q14) is Q15 from L_mult and Q16 after the shift; subtracting
            // its high word removes the pitch part from the target.
            xn2[i] = sub(xn[i], extract_h(L_shl(L_mult(y1[i], gain_pit), 1)));
        }
        Word16 code[L_SUBFR], y2[L_SUBFR], sign;
        *ana++ = ACELP_Code_A(xn2, h1, T0, st->sharp, code, y2, &sign);
        *ana++ = sign;

        Corr_xy2(xn, y1, y2, &gc);
        Word16 gain_code;
        *ana++ = Qua_gain(code, gc, st->past_qua_en, taming, &gain_pit, &gain_code);

        // The same clamp and excitation formula as the decoder's, so from equal gains both build
        // the same excitation history.
        Word16 sharp = gain_pit;
        if (sharp > SHARPMAX) sharp = SHARPMAX;
        if (sharp < SHARPMIN) sharp = SHARPMIN;
        st->sharp = sharp;

        for (int i = 0; i < L_SUBFR; ++i) {
            const std::int64_t v = 4 * (std::int64_t(exc[i + i_subfr]) * gain_pit + std::int64_t(code[i]) * gain_code);
            exc[i + i_subfr] = round16(sat32(v));
        }
        update_exc_err(st->L_exc_err, gain_pit, T0);

        // mem_w0 takes the target's last M errors after both contributions: y2 (Q12) times
        // gain_code (Q1) is Q14, shifted by 2 to Q16.
        for (int i = L_SUBFR - M, j = 0; i < L_SUBFR; ++i, ++j) {
            const Word16 t1 = extract_h(L_shl(L_mult(y1[i], gain_pit), 1));
            const Word16 t2 = extract_h(L_shl(L_mult(y2[i], gain_code), 2));
            st->mem_w0[j] = sub(sub(xn[i], t1), t2);
        }
    }

    // 8: histories move on by one frame.
    std::memmove(st->old_speech, st->old_speech + L_FRAME, (L_TOTAL - L_FRAME) * sizeof(Word16));
    // PIT_MAX weighted samples stay for the next open-loop search.
    std::memmove(st->old_wsp, st->old_wsp + L_FRAME, PIT_MAX * sizeof(Word16));
    std::memmove(st->old_exc, st->old_exc + L_FRAME, kExcHistory * sizeof(Word16));
}

}  // namespace pv::g729a
