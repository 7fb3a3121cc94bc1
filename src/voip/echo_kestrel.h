// Echo-control backends behind the softphone's echo front end
// (voip/echo_control.h). "Kestrel Echo suppressor" is the capture chain:
// our high-pass filter, then per 10 ms block the gain control's microphone
// analysis, noise suppression, the mobile echo canceller and gain control.
#pragma once

#include <pjlib.h>

struct ec_operations {
    const char* name;
    pj_status_t (*ec_create)(pj_pool_t* pool, unsigned clock_rate, unsigned channel_count, unsigned samples_per_frame,
                             unsigned tail_ms, unsigned options, void** p_state);
    pj_status_t (*ec_destroy)(void* state);
    void (*ec_reset)(void* state);
    pj_status_t (*ec_cancel)(void* state, pj_int16_t* rec_frm, const pj_int16_t* play_frm, unsigned options,
                             void* reserved);
};

extern const ec_operations echo_kestrel_op;

// Echo options: the low four bits pick the algorithm; 0 (default) and
// 4 pick the chain, any other value the stack's own echo suppressor.
inline constexpr unsigned PJMEDIA_ECHO_KESTREL = 4;
bool echo_options_pick_kestrel(unsigned options);

pj_status_t echo_kestrel_create(pj_pool_t* pool, unsigned clock_rate, unsigned channel_count,
                                unsigned samples_per_frame, unsigned tail_ms, unsigned options, void** p_state);
pj_status_t echo_kestrel_destroy(void* state);
void echo_kestrel_reset(void* state);
pj_status_t echo_kestrel_cancel_echo(void* state, pj_int16_t* rec_frm, const pj_int16_t* play_frm, unsigned options,
                                     void* reserved);
