// The softphone state record shared by every sip_ function. The application
// delegate owns one; all fields are zero while the stack is down and pool is
// set exactly while it runs.
#pragma once

#include <pjsua-lib/pjsua.h>

#include <memory>

namespace pv {
class Timer;
}

// The stack's transport settings plus whether the transport's datagrams are
// compressed (non-zero: dictionary form; the default).
struct sip_transport_config_t : pjsua_transport_config {
    int sip_compress;
};

struct app_config_t {
    pj_pool_t* pool;
    pjsua_config cfg;
    pjsua_logging_config log_cfg;
    pjsua_media_config media_cfg;
    sip_transport_config_t udp_cfg;
    sip_transport_config_t rtp_cfg;

    // Ring state (see sip_ring.h).
    int ringback_on;
    int ring_on;
    int ringback_slot;
    int ringback_cnt;
    pjmedia_port* ringback_port;
    int ring_cnt;
    unsigned ring_id;
    std::shared_ptr<pv::Timer> ring_timer;
};

// Zeroes the whole record (value-initialisation zero-fills the stack's C structs).
inline void app_config_clear(app_config_t* config) { *config = app_config_t{}; }
