// The encoder and decoder records. Positions inside the buffers are kept as
// offsets, not pointers, so a record stays valid when its bytes are copied.
#pragma once

#include "codecs/g729a/basic_op.h"
#include "codecs/g729a/g729a_constants.h"

namespace pv::g729a {

// Memory of the input and output high-pass filters: last two outputs in
// double precision, last two inputs.
struct filter_state {
    Word16 y1_hi, y1_lo, y2_hi, y2_lo, x0, x1;
};
using pre_process_state = filter_state;
using post_process_state = filter_state;

struct g729a_enc_state {
    Word16 old_speech[L_TOTAL];
    int speech;      // offset of the current frame in old_speech (120)
    int p_window;    // offset of the analysis window (0)
    int new_speech;  // offset where the next 80 samples go (160)
    Word16 old_wsp[L_FRAME + PIT_MAX];
    int wsp;         // 143
    Word16 old_exc[L_FRAME + PIT_MAX + L_INTERPOL];
    int exc;         // 154
    Word16 lsp_old[M];
    Word16 lsp_old_q[M];
    Word16 mem_w0[M];
    Word16 mem_w[M];
    Word16 mem_zero[M];
    Word16 sharp;
    Word16 freq_prev[MA_NP][M];
    Word32 L_exc_err[4];
    Word16 past_qua_en[4];
    Word16 old_A[MP1];
    Word16 old_rc[2];
    pre_process_state pre;
};

struct decod_state {
    Word16 old_exc[L_FRAME + PIT_MAX + L_INTERPOL];
    int exc;  // 154
    Word16 lsp_old[M];
    Word16 mem_syn[M];
    Word16 sharp;
    Word16 old_T0;
    Word16 gain_code;
    Word16 gain_pitch;
    Word16 freq_prev[MA_NP][M];
    Word16 prev_ma;
    Word16 prev_lsp[M];
    Word16 past_qua_en[4];
    Word16 seed;
};

struct post_filter_state {
    Word16 res2_buf[PIT_MAX + L_SUBFR];
    int res2;  // 143
    Word16 scal_res2_buf[PIT_MAX + L_SUBFR];
    int scal_res2;  // 143
    Word16 mem_syn_pst[M];
    Word16 mem_pre;
    Word16 past_gain;
};

struct g729a_dec_state {
    Word16 synth_buf[L_FRAME + M];
    int synth;  // 10
    decod_state dec;
    post_filter_state pst;
    post_process_state post;
};

}  // namespace pv::g729a
