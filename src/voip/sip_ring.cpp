#include "voip/sip_ring.h"

#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/services/bundle.h"
#include "platform/audio/system_sound.h"

namespace {

constexpr const char* kThisFile = "sip_ring";
constexpr auto kRingInterval = std::chrono::seconds(2);

}  // namespace

void sip_ring_init(app_config_t* config) {
    config->ringback_slot = PJSUA_INVALID_ID;
    config->ring_timer.reset();

    const pjsua_media_config& media = config->media_cfg;
    const unsigned samples = media.audio_frame_ptime * media.clock_rate * media.channel_count / 1000;
    pj_str_t name = pj_str(const_cast<char*>("ringback"));
    pj_status_t status = pjmedia_tonegen_create2(config->pool, &name, media.clock_rate, media.channel_count, samples,
                                                 16, PJMEDIA_TONEGEN_LOOP, &config->ringback_port);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Unable to create the ring-back tone", status);
        config->ringback_port = nullptr;
        return;
    }
    pjmedia_tone_desc tone;
    pj_bzero(&tone, sizeof tone);
    tone.freq1 = 440;
    tone.freq2 = 480;
    tone.on_msec = 2000;
    tone.off_msec = 4000;
    pjmedia_tonegen_play(config->ringback_port, 1, &tone, PJMEDIA_TONEGEN_LOOP);
    status = pjsua_conf_add_port(config->pool, config->ringback_port, &config->ringback_slot);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Unable to add the ring-back tone to the bridge", status);
        config->ringback_slot = PJSUA_INVALID_ID;
        return;
    }

    pv::SystemSoundID id = 0;
    const auto file = pv::NSBundle::mainBundle().pathForResource(kRingResource, kRingResourceType);
    if (file && pv::AudioServicesCreateSystemSoundID(*file, &id) == 0) {
        config->ring_id = id;
    } else {
        pv::log::writef(pv::log::Level::Warning, "ring sound %s.%s cannot be loaded; vibrating instead", kRingResource,
                        kRingResourceType);
        config->ring_id = pv::kSystemSoundID_Vibrate;
    }
}

void sip_ring_deinit(app_config_t* config) {
    // A record that never went through sip_ring_init has no port (and a zero
    // slot that is not ours).
    if (config->ringback_port) {
        if (config->ringback_slot != PJSUA_INVALID_ID) pjsua_conf_remove_port(config->ringback_slot);
        pjmedia_port_destroy(config->ringback_port);
        config->ringback_port = nullptr;
    }
    config->ringback_slot = PJSUA_INVALID_ID;
    if (config->ring_timer) {
        config->ring_timer->invalidate();
        config->ring_timer.reset();
    }
    if (config->ring_id != pv::kSystemSoundID_Vibrate) pv::AudioServicesDisposeSystemSoundID(config->ring_id);
}

void sip_ring_callback(pv::Timer*, app_config_t* config) { pv::AudioServicesPlaySystemSound(config->ring_id); }

void sip_ring_start(app_config_t* config) {
    if (config->ring_on) return;
    config->ring_on = 1;
    if (++config->ring_cnt != 1) return;
    // The timer lives on the main loop whatever thread starts the ring; it
    // rings at once and then every 2 s.
    auto timer = pv::Timer::scheduled(pv::RunLoop::main(), kRingInterval, true,
                                      [config](pv::Timer& t) { sip_ring_callback(&t, config); });
    std::weak_ptr<pv::Timer> weak = timer;
    pv::RunLoop::main().post([weak, config] {
        if (auto t = weak.lock(); t && t->isValid()) sip_ring_callback(t.get(), config);
    });
    config->ring_timer = std::move(timer);
}

void sip_ringback_start(app_config_t* config) {
    if (config->ringback_on) return;
    config->ringback_on = 1;
    if (config->ringback_cnt++ == 0 && config->ringback_slot != PJSUA_INVALID_ID)
        pjsua_conf_connect(config->ringback_slot, 0);
}

void sip_ring_stop(app_config_t* config) {
    if (config->ringback_on) {
        config->ringback_on = 0;
        if (config->ringback_cnt > 0 && --config->ringback_cnt == 0 && config->ringback_slot != PJSUA_INVALID_ID) {
            pjsua_conf_disconnect(config->ringback_slot, 0);
            // The next ring-back starts with its 2 s of tone.
            pjmedia_tonegen_rewind(config->ringback_port);
        }
    }
    if (config->ring_on) {
        config->ring_on = 0;
        if (config->ring_cnt > 0 && --config->ring_cnt == 0 && config->ring_timer) {
            config->ring_timer->invalidate();
            config->ring_timer.reset();
        }
    }
}
