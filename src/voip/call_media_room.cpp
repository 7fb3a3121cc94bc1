#include "voip/call_media_room.h"

#include <algorithm>
#include <chrono>

#include "voip/media_room.h"

namespace {

constexpr const char* kThisFile = "call_media_room";

// The stack's delay before a closed socket's place is free again, and a
// margin for a stream the stack opens while the room asked for is held.
constexpr auto kHold = std::chrono::milliseconds(PJ_IOQUEUE_KEY_FREE_DELAY) + std::chrono::seconds(1);

pv::MediaRoom gRoom(PV_MAX_MEDIA_STREAMS, kHold);

pv::MediaRoom::TimePoint now() { return pv::MediaRoom::Clock::now(); }

// The stack opens a stream for each audio line of an offer, and one for an
// INVITE without an offer.
unsigned streamsFor(pjsip_rx_data* rdata) {
    unsigned audio = 0;
    if (rdata->msg_info.msg->body) {
        const pjsip_rdata_sdp_info* info = pjsip_rdata_get_sdp_info(rdata);
        const pjmedia_sdp_session* sdp = info ? info->sdp : nullptr;
        for (unsigned i = 0; sdp && i < sdp->media_count; ++i)
            if (pj_stricmp2(&sdp->media[i]->desc.media, "audio") == 0 && sdp->media[i]->desc.port != 0) ++audio;
    }
    return std::max(audio, 1u);
}

// A new INVITE, before the user agent makes the call and its media.
pj_bool_t onRxRequest(pjsip_rx_data* rdata) {
    const pjsip_msg* msg = rdata->msg_info.msg;
    if (!msg || msg->line.req.method.id != PJSIP_INVITE_METHOD || !rdata->msg_info.to ||
        rdata->msg_info.to->tag.slen != 0)
        return PJ_FALSE;
    const unsigned streams = streamsFor(rdata);
    if (gRoom.ask(streams, now())) return PJ_FALSE;
    PJ_LOG(2, (kThisFile, "Unable to accept incoming call (no room for %u media streams; %u of %u taken)", streams,
               gRoom.taken(now()), gRoom.capacity()));
    // In a transaction of its own, which takes the INVITE's copies sent again.
    const pj_status_t status = pjsip_endpt_respond(pjsua_get_pjsip_endpt(), nullptr, rdata, PJSIP_SC_BUSY_HERE,
                                                   nullptr, nullptr, nullptr, nullptr);
    if (status != PJ_SUCCESS) PJ_PERROR(3, (kThisFile, status, "Unable to refuse the incoming call"));
    return PJ_TRUE;
}

// Just before the user agent's own module, which takes the new call.
pjsip_module gModule = {
    nullptr, nullptr,
    {const_cast<char*>("mod-pv-call-media-room"), 22},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION - 1,
    nullptr, nullptr, nullptr, nullptr,
    &onRxRequest, nullptr,
    nullptr, nullptr,
    nullptr,
};

void onTransportGone(void*) { gRoom.closed(now()); }

}  // namespace

namespace pv::call_media_room {

pj_status_t install(pjsip_endpoint* endpt) {
    if (!endpt) return PJ_EINVAL;
    gRoom.clear();
    return pjsip_endpt_register_module(endpt, &gModule);
}

bool askForDial() {
    // The dial's call has one stream: audio.
    if (gRoom.ask(1, now())) return true;
    PJ_LOG(2, (kThisFile, "No room for the call's media stream (%u of %u taken)", gRoom.taken(now()),
               gRoom.capacity()));
    return false;
}

void streamOpened(pjmedia_transport* tp) {
    // The stack's media transports close their sockets before their group
    // lock goes; one without would be closed unseen.
    if (!tp || !tp->grp_lock) return;
    gRoom.opened();
    pj_grp_lock_add_handler(tp->grp_lock, nullptr, nullptr, &onTransportGone);
}

unsigned taken() { return gRoom.taken(now()); }

}  // namespace pv::call_media_room
