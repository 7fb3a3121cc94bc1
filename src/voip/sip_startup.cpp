// Start-up and clean-up of the SIP stack from the softphone settings, and the
// codec selection.
#include <string>

#include "core/paths.h"
#include "voip/bridge_internal.h"
#include "voip/call_manager_guard.h"
#include "voip/call_media_room.h"
#include "voip/call_snapshots.h"
#include "voip/ended_call_dialogs.h"
#include "voip/compressed_transport.h"
#include "voip/g729_codec.h"
#include "voip/media_hooks.h"
#include "voip/audio_device.h"
#include "voip/sable_codec.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"
#include "voip/sip_log.h"
#include "voip/sip_notifications.h"
#include "voip/sip_ring.h"
#include "voip/sip_settings.h"
#include "voip/sip_threads.h"
#include "voip/sound_idle.h"
#include "voip/stack_defaults.h"
#include "voip/version_header.h"

namespace settings = pv::sip_settings;

namespace {

constexpr const char* kThisFile = "sip_startup";
constexpr char kUserAgent[] = "Lumatek Softphone iOS";
constexpr unsigned kMaxNameservers = 4;

pjsua_transport_config gRtpConfig;
bool gUnregistrationSent = false;

struct CodecRow {
    const char* setting;
    const char* codec;
    pj_uint8_t priority;
};
// Offered in this order, each while its setting is on.
constexpr CodecRow kCodecs[] = {
    {"enableSABLE", "SABLE/8000", 5}, {"enableG711a", "PCMA/8000", 4}, {"enableG729", pv::g729_codec::kCodecId, 3},
    {"enableGSM", "GSM/8000", 2},     {"enableG711u", "PCMU/8000", 1},
};

pj_str_t poolString(pj_pool_t* pool, const std::string& s) {
    pj_str_t out;
    pj_strdup2_with_null(pool, &out, s.c_str());
    return out;
}

pj_status_t failStartup(app_config_t* config, pj_status_t status) {
    sip_cleanup(config);
    return status;
}

}  // namespace

const pjsua_transport_config& sip_rtp_config() { return gRtpConfig; }

void sip_note_unregistration_sent() { gUnregistrationSent = true; }

void sip_report_parameter_error(std::string_view message) {
    if (pv::SipAppDelegate* d = pv::sipAppDelegate())
        d->displayParameterError(message);
    else
        pv::SipAppDelegate().displayParameterError(message);
}

pj_status_t sip_startup(app_config_t* config) {
    if (!config) return PJ_EINVAL;
    // The stack logs at the configured level from its first line on.
    const std::int64_t logLevel = settings::integer("logLevel");
    const unsigned level = logLevel < 0 ? 0 : static_cast<unsigned>(logLevel);
    pj_log_set_level(static_cast<int>(level));
    pj_log_set_log_func(&pv::sip_log::writer);

    pj_status_t status = pjsua_create();
    if (status != PJ_SUCCESS) return status;

    config->pool = pjsua_pool_create("pjsua", 1000, 1000);
    pj_pool_t* pool = config->pool;
    sip_config_default(&config->cfg);
    config->cfg.user_agent = poolString(pool, kUserAgent);
    // The one worker thread is ours (sip_threads): it sleeps while idle.
    config->cfg.thread_cnt = 0;

    // The stack's own log, into Documents/log.txt unless the level is 0.
    pjsua_logging_config_default(&config->log_cfg);
    config->log_cfg.msg_logging = level != 0;
    config->log_cfg.level = level;
    config->log_cfg.console_level = level;
    // The file is written by our writer, which masks digest responses.
    config->log_cfg.cb = &pv::sip_log::writer;
    if (level != 0) {
        pv::Paths::ensureDirectory(pv::Paths::documents());
        pv::sip_log::open(pv::Paths::documents() / "log.txt");
    }

    sip_media_config_default(&config->media_cfg);
    config->media_cfg.clock_rate = 8000;
    config->media_cfg.snd_clock_rate = 8000;
    config->media_cfg.ice_no_rtcp = PJ_TRUE;
    if (!settings::flag("enableEC")) config->media_cfg.ec_tail_len = 0;
    config->media_cfg.no_vad = settings::flag("disableVad");
    config->media_cfg.snd_auto_close_time = 0;
    config->media_cfg.enable_ice = settings::flag("enableICE");

    sip_transport_config_default(&config->udp_cfg);
    const std::int64_t localPort = settings::integer("localPort");
    if (localPort < 0 || localPort > 65535) {
        PJ_LOG(1, (kThisFile, "Error: local-port argument value (expecting 0-65535"));
        sip_report_parameter_error("Invalid value for Local Port (expecting 1-65535).");
        return failStartup(config, PJ_EINVAL);
    }
    config->udp_cfg.port = static_cast<unsigned>(localPort);

    sip_transport_config_default(&config->rtp_cfg);
    std::int64_t rtpPort = settings::integer("rtpPort");
    if (rtpPort == 0) rtpPort = 4000 + ((pj_rand() % 61471) & ~1);  // an even port, 4000 to 65470
    if (rtpPort <= 0 || rtpPort > 65535) {
        PJ_LOG(1, (kThisFile, "Error: rtp-port argument value (expecting 1-65535)"));
        sip_report_parameter_error("Invalid value for RTP port (expecting 1-65535).");
        return failStartup(config, PJ_EINVAL);
    }
    config->rtp_cfg.port = static_cast<unsigned>(rtpPort);

    if (const std::string bound = settings::string("boundAddr"); !bound.empty()) {
        config->udp_cfg.bound_addr = poolString(pool, bound);
        config->rtp_cfg.bound_addr = config->udp_cfg.bound_addr;
    }
    if (const std::string pub = settings::string("publicAddr"); !pub.empty()) {
        config->udp_cfg.public_addr = poolString(pool, pub);
        config->rtp_cfg.public_addr = config->udp_cfg.public_addr;
    }

    config->cfg.cb.on_call_state = &on_call_state;
    config->cfg.cb.on_incoming_call = &on_incoming_call;
    config->cfg.cb.on_call_media_state = &on_call_media_state;
    config->cfg.cb.on_reg_state = &on_reg_state;
    sip_media_hooks_install(&config->cfg.cb);

    if (const std::string stun = settings::string("stunServer"); !stun.empty()) {
        config->cfg.stun_srv_cnt = 1;
        config->cfg.stun_srv[0] = poolString(pool, stun);
    }

    config->cfg.nameserver_count = 0;
    for (const std::string& server : settings::splitList(settings::string("dnsServer"))) {
        if (config->cfg.nameserver_count == kMaxNameservers) {
            PJ_LOG(1, (kThisFile, "Error: too many DNS servers"));
            break;
        }
        config->cfg.nameserver[config->cfg.nameserver_count++] = poolString(pool, server);
    }

    status = pjsua_init(&config->cfg, &config->log_cfg, &config->media_cfg);
    if (status != PJ_SUCCESS) return failStartup(config, status);
    status = pv::sip_threads::start();
    if (status != PJ_SUCCESS) return failStartup(config, status);

    // Our sound device (the stack is built without its own) and the
    // version header of REGISTER.
    pv::audio_device::setEchoOptions(config->media_cfg.ec_options);
    pv::audio_device::registerFactory();
    sip_version_header_register(pjsua_get_pjsip_endpt());
    // Before the transport exists: no request is ever taken unchecked.
    status = pv::call_manager_guard::install(pjsua_get_pjsip_endpt());
    if (status != PJ_SUCCESS) return failStartup(config, status);
    status = pv::ended_call_dialogs::install(pjsua_get_pjsip_endpt());
    if (status != PJ_SUCCESS) return failStartup(config, status);
    status = pv::call_media_room::install(pjsua_get_pjsip_endpt());
    if (status != PJ_SUCCESS) return failStartup(config, status);
    // SABLE and G.729 are ours; the stack knows the other codecs itself.
    status = pjmedia_codec_sable_init(pjsua_get_pjmedia_endpt(), 0, static_cast<int>(config->media_cfg.quality), -1);
    if (status != PJ_SUCCESS) return failStartup(config, status);
    status = pjmedia_codec_g729_init(pjsua_get_pjmedia_endpt());
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, (kThisFile, "Error initializing G729 codec"));
        return failStartup(config, status);
    }

    sip_ring_init(config);

    status = sip_transport_create(PJSIP_TRANSPORT_UDP, &config->udp_cfg, nullptr,
                                  config->cfg.stun_srv_cnt ? &config->cfg.stun_srv[0] : nullptr);
    if (status != PJ_SUCCESS) return failStartup(config, status);

    // The stack makes a call's RTP transports when the call starts, from its
    // account's RTP settings; every account gets these.
    gRtpConfig = config->rtp_cfg;

    sip_manage_codec();

    status = pjsua_start();
    if (status != PJ_SUCCESS) return failStartup(config, status);
    pv::sound_idle::start();
    return PJ_SUCCESS;
}

pj_status_t sip_cleanup(app_config_t* config) {
    if (!config) return PJ_EINVAL;
    sip_ring_deinit(config);
    if (config->pool) {
        pj_pool_release(config->pool);
        config->pool = nullptr;
    }
    // Without an account, and none deleted with a registration, there is no
    // unregistration to wait for.
    const bool unregistering = pjsua_acc_get_count() > 0 || gUnregistrationSent;
    gUnregistrationSent = false;
    const unsigned flags = unregistering ? 0 : PJSUA_DESTROY_NO_RX_MSG;
    // As the stack stops its own threads first; it then polls on this thread.
    pv::sip_threads::stop();
    pv::sound_idle::stop();
    const pj_status_t status = pjsua_destroy2(flags);
    pv::call_snapshots::clear();
    pv::sip_log::close();
    pj_bzero(&gRtpConfig, sizeof gRtpConfig);
    app_config_clear(config);
    return status;
}

pj_status_t sip_manage_codec() {
    pj_str_t all = pj_str(const_cast<char*>("*"));
    pj_status_t status = pjsua_codec_set_priority(&all, 0);
    for (const CodecRow& row : kCodecs) {
        pj_str_t id = pj_str(const_cast<char*>(row.codec));
        const pj_uint8_t priority = settings::flag(row.setting) ? row.priority : 0;
        status = pjsua_codec_set_priority(&id, priority);
        if (status != PJ_SUCCESS)
            PJ_LOG(1, (kThisFile, "Error setting %s codec priority (Err. %d)", row.codec, status));
    }
    return status;
}

#if defined(__SANITIZE_THREAD__)
// Every program that starts the stack links the race checker's filter of
// the stack's own races (stack_race_pairs.cpp).
extern "C" const char pvStackRacePairs;
[[gnu::used]] static const char* const kStackRacePairs = &pvStackRacePairs;
#endif
