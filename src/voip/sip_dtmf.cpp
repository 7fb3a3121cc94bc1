// DTMF during a call: RFC 2833 events, in-band tones through a per-call tone
// generator when the remote side has no telephone-event, or SIP INFO.
#include <pjmedia/errno.h>

#include <algorithm>
#include <cstdio>

#include "voip/port_pool.h"
#include "voip/sip_bridge.h"

namespace {

constexpr const char* kThisFile = "sip_dtmf";

// Hangs on the call as its user data from the first in-band digit on. It
// lives in its own pool, which goes with the generator's port: the bridge
// lets go of a removed port later, on its own thread.
struct CallTonegen {
    pj_pool_t* pool;
    pjmedia_port* port;
    pjsua_conf_port_id slot;
};

bool validCallId(pjsua_call_id call_id) {
    return call_id >= 0 && call_id < static_cast<pjsua_call_id>(pjsua_call_get_max_count());
}

CallTonegen* callTonegen(pjsua_call_id call_id) {
    if (auto* existing = static_cast<CallTonegen*>(pjsua_call_get_user_data(call_id))) return existing;
    pj_pool_t* pool = pjsua_pool_create("mycall", 512, 512);
    if (!pool) return nullptr;
    auto* cd = PJ_POOL_ZALLOC_T(pool, CallTonegen);
    cd->pool = pool;
    pj_status_t status = pjmedia_tonegen_create(pool, 8000, 1, 160, 16, 0, &cd->port);
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, (kThisFile, "Error: Error creating DTMF generator"));
        pj_pool_release(pool);
        return nullptr;
    }
    status = pjsua_conf_add_port(pool, cd->port, &cd->slot);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Error adding the DTMF generator to the bridge", status);
        pjmedia_port_destroy(cd->port);
        pj_pool_release(pool);
        return nullptr;
    }
    if (!sip_release_pool_with_port(cd->port, pool)) {
        PJ_LOG(1, (kThisFile, "Error: the DTMF generator cannot be tied to its pool"));
        pjsua_conf_remove_port(cd->slot);
        pjmedia_port_destroy(cd->port);
        return nullptr;  // the pool stays: the bridge may still read the port
    }
    pjsua_call_info ci;
    if (pjsua_call_get_info(call_id, &ci) == PJ_SUCCESS && ci.conf_slot != PJSUA_INVALID_ID)
        pjsua_conf_connect(cd->slot, ci.conf_slot);  // one way: the remote side hears it
    pjsua_call_set_user_data(call_id, cd);
    return cd;
}

}  // namespace

pj_status_t sip_call_play_digits(pjsua_call_id call_id, const pj_str_t* digits) {
    if (!validCallId(call_id) || !digits || digits->slen <= 0) return PJ_EINVAL;
    pj_status_t status = pjsua_call_dial_dtmf(call_id, digits);
    if (status != PJMEDIA_RTP_EREMNORFC2833) return status;

    CallTonegen* cd = callTonegen(call_id);
    if (!cd) return status;
    pjmedia_tone_digit tones[PJMEDIA_TONEGEN_MAX_DIGITS];
    const unsigned count = std::min<unsigned>(static_cast<unsigned>(digits->slen), PJMEDIA_TONEGEN_MAX_DIGITS);
    for (unsigned i = 0; i < count; ++i) {
        pj_bzero(&tones[i], sizeof tones[i]);
        tones[i].digit = digits->ptr[i];
        tones[i].on_msec = 100;
        tones[i].off_msec = 100;
        tones[i].volume = 16383;
    }
    pjmedia_tonegen_stop(cd->port);
    return pjmedia_tonegen_play_digits(cd->port, count, tones, 0);
}

pj_status_t sip_call_play_digit(pjsua_call_id call_id, char digit) {
    pj_str_t one = {&digit, 1};
    return sip_call_play_digits(call_id, &one);
}

void sip_call_deinit_tonegen(pjsua_call_id call_id) {
    if (!validCallId(call_id)) return;
    auto* cd = static_cast<CallTonegen*>(pjsua_call_get_user_data(call_id));
    if (!cd) return;
    // cd lives in the pool that goes with the port: read it first.
    const pjsua_conf_port_id slot = cd->slot;
    pjmedia_port* port = cd->port;
    pjsua_call_set_user_data(call_id, nullptr);
    pjsua_conf_remove_port(slot);
    pjmedia_port_destroy(port);
}

pj_status_t sip_call_play_info_digits(pjsua_call_id call_id, const pj_str_t* digits) {
    if (!validCallId(call_id) || !digits) return PJ_EINVAL;
    static const pj_str_t kInfo = {const_cast<char*>("INFO"), 4};
    pj_status_t status = PJ_SUCCESS;
    for (pj_ssize_t i = 0; i < digits->slen; ++i) {
        char body[32];
        const int n = std::snprintf(body, sizeof body, "Signal=%c\r\nDuration=160", digits->ptr[i]);
        pjsua_msg_data md;
        pjsua_msg_data_init(&md);
        md.content_type = pj_str(const_cast<char*>("application/dtmf-relay"));
        md.msg_body = pj_str(body);
        md.msg_body.slen = n;
        status = pjsua_call_send_request(call_id, &kInfo, &md);
        if (status != PJ_SUCCESS) break;
    }
    return status;
}

pj_status_t sip_call_play_info_digit(pjsua_call_id call_id, char digit) {
    pj_str_t one = {&digit, 1};
    return sip_call_play_info_digits(call_id, &one);
}
