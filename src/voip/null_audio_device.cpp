/*
 * Implements a one-device factory for the stack's audio-device framework. Each stream runs a pj
 * thread that sleeps one frame time per loop, asks the play callback for a frame and hands the
 * record callback zeroed samples. The factory and each stream live in pj pools of their own.
 * Process-wide atomics count frames played, loud frames and running clock threads for stats().
 */
#include "voip/null_audio_device.h"

#include <pjmedia-audiodev/audiodev_imp.h>
#include <pjmedia/errno.h>
#include <pjlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace pv::null_audio {

namespace {

constexpr const char* kDeviceName = "Null audio";
// This is the default device rate; with the 20 ms frame set in factoryDefaultParam it gives 160
// samples per frame.
constexpr unsigned kDefaultClockRate = 8000;

std::atomic<std::uint64_t> gFramesPlayed{0};
std::atomic<std::uint64_t> gLoudFrames{0};
// This counts the clock threads currently started; stats reports running while it is above zero.
std::atomic<int> gRunning{0};

struct Factory {
    pjmedia_aud_dev_factory base;
    pj_pool_factory* pf;
    pj_pool_t* pool;
};

// The framework stream is the first member, so the pointer the framework passes back can be cast
// to this wrapper. The struct comes zero-filled from a pool without a constructor, so the quit
// atomic is made with new and deleted in streamDestroy.
struct Stream {
    pjmedia_aud_stream base;
    pj_pool_t* pool;
    pjmedia_aud_param param;
    pjmedia_aud_rec_cb rec_cb;
    pjmedia_aud_play_cb play_cb;
    void* user_data;
    pj_thread_t* thread;
    std::atomic<bool>* quit;
};

// Factory operations.
pj_status_t factoryInit(pjmedia_aud_dev_factory*) { return PJ_SUCCESS; }

// The pool pointer is cleared before the release, because the Factory itself lives in that pool
// and is gone afterwards.
pj_status_t factoryDestroy(pjmedia_aud_dev_factory* f) {
    auto* nf = reinterpret_cast<Factory*>(f);
    pj_pool_t* pool = nf->pool;
    nf->pool = nullptr;
    pj_pool_release(pool);
    return PJ_SUCCESS;
}

unsigned factoryDevCount(pjmedia_aud_dev_factory*) { return 1; }

pj_status_t factoryDevInfo(pjmedia_aud_dev_factory*, unsigned index, pjmedia_aud_dev_info* info) {
    PJ_ASSERT_RETURN(index == 0, PJMEDIA_EAUD_INVDEV);
    pj_bzero(info, sizeof *info);
    pj_ansi_strxcpy(info->name, kDeviceName, sizeof info->name);
    pj_ansi_strxcpy(info->driver, "pv", sizeof info->driver);
    info->default_samples_per_sec = kDefaultClockRate;
    info->input_count = 1;
    info->output_count = 1;
    return PJ_SUCCESS;
}

pj_status_t factoryDefaultParam(pjmedia_aud_dev_factory*, unsigned index, pjmedia_aud_param* param) {
    PJ_ASSERT_RETURN(index == 0, PJMEDIA_EAUD_INVDEV);
    pj_bzero(param, sizeof *param);
    param->dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    param->rec_id = static_cast<int>(index);
    param->play_id = static_cast<int>(index);
    param->clock_rate = kDefaultClockRate;
    param->channel_count = 1;
    // This is 8000 * 20 / 1000 = 160 samples, one 20 ms mono frame.
    param->samples_per_frame = kDefaultClockRate * 20 / 1000;
    param->bits_per_sample = 16;
    return PJ_SUCCESS;
}

pj_status_t factoryRefresh(pjmedia_aud_dev_factory*) { return PJ_SUCCESS; }

// Stream operations.
pj_status_t streamGetParam(pjmedia_aud_stream* s, pjmedia_aud_param* param) {
    *param = reinterpret_cast<Stream*>(s)->param;
    return PJ_SUCCESS;
}

pj_status_t streamGetCap(pjmedia_aud_stream*, pjmedia_aud_dev_cap, void*) { return PJMEDIA_EAUD_INVCAP; }
pj_status_t streamSetCap(pjmedia_aud_stream*, pjmedia_aud_dev_cap, const void*) { return PJMEDIA_EAUD_INVCAP; }

// A frame counts as loud when any sample's magnitude exceeds 1000; an all-zero frame never does.
bool isLoud(const pj_int16_t* samples, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (std::abs(static_cast<int>(samples[i])) > 1000) return true;
    return false;
}

int clockThread(void* arg) {
    auto* s = static_cast<Stream*>(arg);
    const unsigned samples = s->param.samples_per_frame;
    // This is the frame period in microseconds: 160 samples at 8000 Hz mono give 1000000 * 160 /
    // 8000 = 20000 us.
    const auto period = std::chrono::microseconds(1000000ull * samples / (s->param.clock_rate * s->param.channel_count));
    std::vector<pj_int16_t> play(samples), rec(samples, 0);
    pj_timestamp ts;
    ts.u64 = 0;
    // Deadlines advance by a fixed period from the start, so one late wake-up does not push every
    // later frame back.
    auto next = std::chrono::steady_clock::now();
    while (!s->quit->load()) {
        next += period;
        std::this_thread::sleep_until(next);
        if (s->quit->load()) break;
        if (s->play_cb && (s->param.dir & PJMEDIA_DIR_PLAYBACK)) {
            pjmedia_frame f;
            pj_bzero(&f, sizeof f);
            f.type = PJMEDIA_FRAME_TYPE_AUDIO;
            f.buf = play.data();
            f.size = samples * sizeof(pj_int16_t);
            f.timestamp = ts;
            // A failing callback ends the thread; gRunning still counts it until streamStop joins
            // it.
            if (s->play_cb(s->user_data, &f) != PJ_SUCCESS) break;
            ++gFramesPlayed;
            // Only frames still marked audio after the callback are tested, so a frame the
            // callback turned into another type is never counted as loud.
            if (f.type == PJMEDIA_FRAME_TYPE_AUDIO && isLoud(play.data(), samples)) ++gLoudFrames;
        }
        if (s->rec_cb && (s->param.dir & PJMEDIA_DIR_CAPTURE)) {
            pjmedia_frame f;
            pj_bzero(&f, sizeof f);
            f.type = PJMEDIA_FRAME_TYPE_AUDIO;
            f.buf = rec.data();
            f.size = samples * sizeof(pj_int16_t);
            f.timestamp = ts;
            if (s->rec_cb(s->user_data, &f) != PJ_SUCCESS) break;
        }
        ts.u64 += samples;
    }
    return 0;
}

pj_status_t streamStop(pjmedia_aud_stream* st) {
    auto* s = reinterpret_cast<Stream*>(st);
    if (!s->thread) return PJ_SUCCESS;
    // The flag is set before the join, so the thread leaves its loop at its next check, within one
    // frame period.
    s->quit->store(true);
    pj_thread_join(s->thread);
    pj_thread_destroy(s->thread);
    s->thread = nullptr;
    --gRunning;
    return PJ_SUCCESS;
}

pj_status_t streamStart(pjmedia_aud_stream* st) {
    auto* s = reinterpret_cast<Stream*>(st);
    // Starting twice keeps the one thread; quit is reset so that a stream stopped earlier can run
    // again.
    if (s->thread) return PJ_SUCCESS;
    s->quit->store(false);
    const pj_status_t status = pj_thread_create(s->pool, "null_snd", &clockThread, s, 0, 0, &s->thread);
    if (status == PJ_SUCCESS) ++gRunning;
    return status;
}

pj_status_t streamDestroy(pjmedia_aud_stream* st) {
    auto* s = reinterpret_cast<Stream*>(st);
    // The stream is stopped first so the thread is joined before the quit flag and the pool
    // holding the Stream are freed.
    streamStop(st);
    delete s->quit;
    pj_pool_release(s->pool);
    return PJ_SUCCESS;
}

pjmedia_aud_stream_op gStreamOp = {&streamGetParam, &streamGetCap, &streamSetCap,
                                   &streamStart,    &streamStop,   &streamDestroy};

pj_status_t factoryCreateStream(pjmedia_aud_dev_factory* f, const pjmedia_aud_param* param,
                                pjmedia_aud_rec_cb rec_cb, pjmedia_aud_play_cb play_cb, void* user_data,
                                pjmedia_aud_stream** p_strm) {
    PJ_ASSERT_RETURN(param && p_strm, PJ_EINVAL);
    // Only 16-bit samples are produced. A zero rate or channel count would make the clock thread
    // divide by zero, and a zero frame size would give it a zero period.
    if (param->bits_per_sample != 16 || param->clock_rate == 0 || param->channel_count == 0 ||
        param->samples_per_frame == 0)
        return PJMEDIA_EAUD_BADFORMAT;
    auto* nf = reinterpret_cast<Factory*>(f);
    pj_pool_t* pool = pj_pool_create(nf->pf, "null_snd%p", 1024, 1024, nullptr);
    if (!pool) return PJ_ENOMEM;
    auto* s = PJ_POOL_ZALLOC_T(pool, Stream);
    s->pool = pool;
    s->param = *param;
    s->rec_cb = rec_cb;
    s->play_cb = play_cb;
    s->user_data = user_data;
    s->quit = new std::atomic<bool>(false);
    s->base.op = &gStreamOp;
    *p_strm = &s->base;
    return PJ_SUCCESS;
}

pjmedia_aud_dev_factory_op gFactoryOp = {&factoryInit,         &factoryDestroy,      &factoryDevCount,
                                         &factoryDevInfo,      &factoryDefaultParam, &factoryCreateStream,
                                         &factoryRefresh};

pjmedia_aud_dev_factory* createFactory(pj_pool_factory* pf) {
    pj_pool_t* pool = pj_pool_create(pf, "null_snd_factory", 512, 512, nullptr);
    if (!pool) return nullptr;
    auto* f = PJ_POOL_ZALLOC_T(pool, Factory);
    f->pf = pf;
    f->pool = pool;
    f->base.op = &gFactoryOp;
    return &f->base;
}

}  // namespace

pj_status_t registerFactory() { return pjmedia_aud_register_factory(&createFactory); }

Stats stats() { return Stats{gFramesPlayed.load(), gLoudFrames.load(), gRunning.load() > 0}; }

// gRunning is left alone, because it tracks live threads rather than a tally.
void resetStats() {
    gFramesPlayed = 0;
    gLoudFrames = 0;
}

}  // namespace pv::null_audio
