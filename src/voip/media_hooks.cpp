#include "voip/media_hooks.h"

#include <pjsua-lib/pjsua_internal.h>

#include "voip/call_frame_tally.h"
#include "voip/call_media_room.h"
#include "voip/loss_feedback_transport.h"
#include "voip/sip_threads.h"
#include "voip/stream_port.h"

namespace {

constexpr const char* kThisFile = "media_hooks";
constexpr int kDefaultMaxMs = 500;
constexpr int kDefaultMinPrefetchFrames = 4;

}  // namespace

void sip_jb_settings_default(unsigned ptime, sip_jb_settings* s) {
    if (ptime == 0) return;
    const int frame = static_cast<int>(ptime);
    const int maxFrames = s->jb_max >= frame ? (s->jb_max + frame - 1) / frame : kDefaultMaxMs / frame;
    s->jb_max = maxFrames * frame;
    if (s->jb_min_pre < frame) s->jb_min_pre = kDefaultMinPrefetchFrames * frame;
    if (s->jb_max_pre < frame) s->jb_max_pre = maxFrames * 4 / 5 * frame;
    if (s->jb_init < frame) s->jb_init = s->jb_min_pre;
}

pjmedia_transport* on_create_media_transport(pjsua_call_id call_id, unsigned media_idx, pjmedia_transport* base_tp,
                                             unsigned flags) {
    // A call begins: the media thread leaves its long wait.
    pv::sip_threads::wakeMedia();
    pv::call_media_room::streamOpened(base_tp);
    pjmedia_transport* tp = nullptr;
    const pj_status_t status = pv_loss_feedback_transport_create(
        pjsua_get_pjmedia_endpt(), base_tp, (flags & PJSUA_MED_TP_CLOSE_MEMBER) ? PJ_TRUE : PJ_FALSE, &tp);
    if (status != PJ_SUCCESS) {
        // The call still has its media, without loss feedback.
        pjsua_perror(kThisFile, "Unable to create the loss-feedback transport", status);
        return base_tp;
    }
    PJ_LOG(5, (kThisFile, "Call %d media %u: loss feedback on", call_id, media_idx));
    return tp;
}

void on_stream_precreate(pjsua_call_id, pjsua_on_stream_precreate_param* param) {
    if (param->stream_info.type != PJMEDIA_TYPE_AUDIO) return;
    pjmedia_stream_info& si = param->stream_info.info.aud;
    unsigned ptime = 20;
    if (si.param && si.param->info.frm_ptime) {
        const unsigned denum = si.param->info.frm_ptime_denum ? si.param->info.frm_ptime_denum : 1;
        ptime = si.param->info.frm_ptime / denum;
    }
    sip_jb_settings s{si.jb_init, si.jb_min_pre, si.jb_max_pre, si.jb_max};
    sip_jb_settings_default(ptime, &s);
    si.jb_init = s.jb_init;
    si.jb_min_pre = s.jb_min_pre;
    si.jb_max_pre = s.jb_max_pre;
    si.jb_max = s.jb_max;
}

// The lock the stack holds whenever it works on the call's media: the
// dialog's. The stack makes the stream with it held.
pj_grp_lock_t* callLock(pjsua_call_id call_id) {
    if (call_id < 0 || call_id >= static_cast<pjsua_call_id>(pjsua_call_get_max_count())) return nullptr;
    const pjsua_call& call = pjsua_var.calls[call_id];
    pjsip_dialog* dlg = call.inv ? call.inv->dlg : call.async_call.dlg;
    return dlg ? pjsip_dlg_get_lock(dlg) : nullptr;
}

void on_stream_created2(pjsua_call_id call_id, pjsua_on_stream_created_param* param) {
    pjmedia_port* port = nullptr;
    const pj_status_t status = pv_stream_port_create(param->stream, &port, callLock(call_id));
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Stream port not made; the stream's own port plays", status);
        return;
    }
    PJ_LOG(5, (kThisFile, "Call %d: stream port in place", call_id));
    param->port = port;
    param->destroy_port = PJ_TRUE;
}

// The stack stops a stream under the call's lock, before it lets go of our
// port: nothing more reaches the stream, and the port's tally goes to the
// call's end line.
void on_stream_destroyed(pjsua_call_id call_id, pjmedia_stream* strm, unsigned) {
    if (!strm || call_id < 0 || call_id >= static_cast<pjsua_call_id>(pjsua_call_get_max_count())) return;
    // In the call's media, or in those a media update is making.
    const pjsua_call& call = pjsua_var.calls[call_id];
    for (const pjsua_call_media* list : {call.media, call.media_prov}) {
        for (unsigned i = 0; i < PJSUA_MAX_CALL_MEDIA; ++i) {
            const pjsua_call_media& media = list[i];
            if (media.type != PJMEDIA_TYPE_AUDIO || media.strm.a.stream != strm) continue;
            pv_stream_port_tally tally{};
            if (pv_stream_port_stop(media.strm.a.media_port, &tally)) pv::call_frame_tally::add(call_id, tally);
            return;
        }
    }
}

pj_status_t on_snd_dev_operation(int operation) {
    // Closing: the stack lets go of the bridge before it stops the device,
    // so the capture thread could still be handing a frame to the port it
    // is letting go of. The device stops (its threads joined) first.
    if (operation != 0 || !pjsua_var.snd_port) return PJ_SUCCESS;
    pjmedia_aud_stream* device = pjmedia_snd_port_get_snd_stream(pjsua_var.snd_port);
    const pj_status_t status = device ? pjmedia_aud_stream_stop(device) : PJ_SUCCESS;
    if (status != PJ_SUCCESS) pjsua_perror(kThisFile, "Unable to stop the sound device before closing it", status);
    return PJ_SUCCESS;
}

void sip_media_hooks_install(pjsua_callback* cb) {
    cb->on_snd_dev_operation = &on_snd_dev_operation;
    cb->on_create_media_transport = &on_create_media_transport;
    cb->on_stream_precreate = &on_stream_precreate;
    cb->on_stream_created2 = &on_stream_created2;
    cb->on_stream_destroyed = &on_stream_destroyed;
}
