#include "voip/sip_ring.h"

#include <atomic>

#include "core/log.h"
#include "core/run_loop.h"
#include "platform/services/bundle.h"
#include "platform/audio/system_sound.h"
#include "voip/port_pool.h"
#include "voip/sip_app_delegate.h"

namespace {

constexpr const char* kThisFile = "sip_ring";
constexpr auto kRingInterval = std::chrono::seconds(2);

// Changed (on the main thread) whenever a stack's ring state is made or
// ended; read by the stack's threads when they ask for a ring action.
std::atomic<unsigned> gRingGeneration{0};

}  // namespace

void sip_ring_post(std::function<void(app_config_t*)> action) {
    const unsigned generation = gRingGeneration.load();
    pv::RunLoop::main().post([generation, action = std::move(action)] {
        if (generation != gRingGeneration.load()) return;
        pv::SipAppDelegate* delegate = pv::sipAppDelegate();
        app_config_t* config = delegate ? delegate->pjsipConfig() : nullptr;
        if (config && config->pool) action(config);
    });
}

namespace {

// Makes the looping tone, starts it and puts it in the bridge; on success the
// pool goes with the port.
bool addRingbackTone(app_config_t* config, pj_pool_t* pool, const pjsua_media_config& media, unsigned samples) {
    pj_str_t name = pj_str(const_cast<char*>("ringback"));
    pjmedia_port* port = nullptr;
    pj_status_t status = pjmedia_tonegen_create2(pool, &name, media.clock_rate, media.channel_count, samples, 16,
                                                 PJMEDIA_TONEGEN_LOOP, &port);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Unable to create the ring-back tone", status);
        pj_pool_release(pool);
        return false;
    }
    pjmedia_tone_desc tone;
    pj_bzero(&tone, sizeof tone);
    tone.freq1 = 440;
    tone.freq2 = 480;
    tone.on_msec = 2000;
    tone.off_msec = 4000;
    status = pjmedia_tonegen_play(port, 1, &tone, PJMEDIA_TONEGEN_LOOP);
    if (status != PJ_SUCCESS) {
        // A silent tone in the bridge would be a ring-back nobody hears.
        pjsua_perror(kThisFile, "Unable to start the ring-back tone", status);
        pjmedia_port_destroy(port);
        pj_pool_release(pool);
        return false;
    }
    int slot = PJSUA_INVALID_ID;
    status = pjsua_conf_add_port(pool, port, &slot);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Unable to add the ring-back tone to the bridge", status);
        pjmedia_port_destroy(port);
        pj_pool_release(pool);
        return false;
    }
    if (!sip_release_pool_with_port(port, pool)) {
        pjsua_perror(kThisFile, "Unable to tie the ring-back tone to its pool", PJ_EBUG);
        pjsua_conf_remove_port(slot);
        pjmedia_port_destroy(port);
        return false;  // the pool stays: the bridge may still read the port
    }
    config->ringback_port = port;
    config->ringback_slot = slot;
    return true;
}

}  // namespace

void sip_ring_init(app_config_t* config) {
    ++gRingGeneration;
    config->ringback_slot = PJSUA_INVALID_ID;
    config->ring_timer.reset();

    const pjsua_media_config& media = config->media_cfg;
    const unsigned samples = media.audio_frame_ptime * media.clock_rate * media.channel_count / 1000;
    // The tone has a pool of its own: the bridge may hold the port after the
    // stack's record (and its pool) are gone.
    pj_pool_t* pool = pjsua_pool_create("ringback", 1000, 1000);
    if (!pool) {
        pjsua_perror(kThisFile, "Unable to create the ring-back tone", PJ_ENOMEM);
    } else if (!addRingbackTone(config, pool, media, samples)) {
        config->ringback_port = nullptr;
        config->ringback_slot = PJSUA_INVALID_ID;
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
    // Asks still on their way to the main loop are for this stack: dropped.
    ++gRingGeneration;
    config->ringback_on = 0;
    config->ringback_cnt = 0;
    config->ring_on = 0;
    config->ring_cnt = 0;
    // A record that never went through sip_ring_init has no port (and a zero
    // slot that is not ours). The slot goes before the port it plays.
    if (pjmedia_port* port = config->ringback_port) {
        const int slot = config->ringback_slot;
        config->ringback_slot = PJSUA_INVALID_ID;
        config->ringback_port = nullptr;
        if (slot != PJSUA_INVALID_ID) pjsua_conf_remove_port(slot);
        pjmedia_port_destroy(port);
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
    // The timer lives on the main loop; it rings at once and then every 2 s.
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
