// Where the softphone's media changes meet the stack: the pjsua callbacks
// that wrap each call's media transport in the loss-feedback adapter, set
// the jitter buffer's defaults, put our port in front of the stream, stop
// it with the stream (its tally going to the call's) and stop the sound
// device before the stack takes it out of the bridge.
#pragma once

#include <pjsua-lib/pjsua.h>

// Installs the callbacks below into the stack's configuration.
void sip_media_hooks_install(pjsua_callback* cb);

pjmedia_transport* on_create_media_transport(pjsua_call_id call_id, unsigned media_idx, pjmedia_transport* base_tp,
                                             unsigned flags);
void on_stream_precreate(pjsua_call_id call_id, pjsua_on_stream_precreate_param* param);
void on_stream_created2(pjsua_call_id call_id, pjsua_on_stream_created_param* param);
void on_stream_destroyed(pjsua_call_id call_id, pjmedia_stream* strm, unsigned stream_idx);
pj_status_t on_snd_dev_operation(int operation);

// The jitter-buffer settings in ms (-1 or anything below one frame time:
// unset) completed with the softphone's defaults: at most 500 ms, prefetch
// from 4 frames up to four fifths of the capacity, starting at the minimum.
struct sip_jb_settings {
    int jb_init, jb_min_pre, jb_max_pre, jb_max;
};
void sip_jb_settings_default(unsigned frame_ptime, sip_jb_settings* s);
