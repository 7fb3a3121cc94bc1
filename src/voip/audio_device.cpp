/*
 * An audio device factory for the pjmedia layer, backed by one platform audio unit. The factory
 * reports a single duplex device. create_stream builds a CaStream with its StreamState, unit and
 * echo control; start, stop, destroy, route changes and interruptions then run one at a time under
 * gLifecycle. The unit's capture callback gathers samples into fixed-size frames for the stack's
 * record callback. The render callback pulls frames from the play callback and keeps any leftover
 * for the next render. Both pass each frame through the echo control. Global atomics count frames
 * and units for stats().
 */
#include "voip/audio_device.h"

#include <pjmedia/errno.h>
#include <pjmedia-audiodev/errno.h>
#include <pjlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_unit.h"
#include "platform/audio/audio_session.h"
#include "core/log.h"
#include "voip/echo_control.h"

namespace {

// Sender name in the stack's log lines.
constexpr const char* kThisFile = "coreaudio_dev";
// 8000 Hz and these latencies are used until a unit reports its own.
constexpr unsigned kDefaultClockRate = 8000;
constexpr unsigned kDefaultInputLatencyMs = 100;
constexpr unsigned kDefaultOutputLatencyMs = 140;
// Platform failures reach the stack as this base less the platform's status.
constexpr pj_status_t kPlatformErrorBase = 440000;

// Written on callback threads and read by stats() and resetStats(), hence atomic.
std::atomic<std::uint64_t> gFramesPlayed{0}, gLoudFrames{0}, gFramesCaptured{0}, gUnitsCreated{0};
std::atomic<bool> gRunning{false}, gSilentFallback{false};
std::atomic<unsigned> gEchoOptions{0};
// Samples the playback callback was asked for since its thread registered.
std::atomic<unsigned> gRequested{0};

// Start, stop, rebuild and destroy of the one stream, whichever thread asks
// (the stack, a route change, an interruption), one at a time. The callback
// threads never take it, nor does anything called under it.
std::mutex gLifecycle;

struct CaStream;

// base comes first, so the stack's factory pointer casts back to a CaFactory. current is the
// stream that route changes and interruptions act on.
struct CaFactory {
    pjmedia_aud_dev_factory base;
    pj_pool_factory* pf;
    pj_pool_t* pool;
    pjmedia_aud_dev_info dev;
    CaStream* current;
};

// Set by init and cleared by destroy, both under gLifecycle; the session listeners reach the
// stream only through it.
CaFactory* gFactory = nullptr;

// Lives on the heap because CaStream is zero-filled pool memory that runs no constructors, while
// this holds a unit pointer, mutexes, atomics and vectors.
struct StreamState {
    std::unique_ptr<pv::audio::AudioUnit> unit;
    bool unitRunning = false;
    bool started = false;
    // capBuf holds a partial capture frame, capFrame the frame handed to the stack, and playBuf
    // what is left of a fetched playback frame. Each is samples_per_frame long.
    std::vector<pj_int16_t> capBuf, capFrame, playBuf;
    std::size_t capCount = 0, playCount = 0;
    pj_timestamp capTs{}, playTs{};
    // quit tells the callbacks to stand down. capStopped and playStopped record that they did or
    // that the stack's callback failed. interrupted blocks rebuilds until the interruption ends.
    std::atomic<bool> quit{false}, capStopped{false}, playStopped{false}, interrupted{false};
    // Cleared on each stop, so the threads of a new unit register again.
    bool recRegistered = false, playRegistered = false;
    pj_thread_desc recDesc{}, playDesc{};
    pj_thread_t* recThread = nullptr;
    pj_thread_t* playThread = nullptr;
    // The echo control, used by both callback threads frame by frame and
    // replaced when the capability changes.
    std::mutex echoMutex;
    std::unique_ptr<pv::EchoControl> echo;
    // Recomputed from each new unit and fed to the echo control's latency.
    unsigned inputLatencyMs = kDefaultInputLatencyMs;
    unsigned outputLatencyMs = kDefaultOutputLatencyMs;
    // Listener id from the session, 0 when none is registered.
    int routeListener = 0;
};

struct CaStream {
    pjmedia_aud_stream base;
    pj_pool_t* pool;
    CaFactory* factory;
    pjmedia_aud_param param;
    pjmedia_aud_rec_cb rec_cb;
    pjmedia_aud_play_cb play_cb;
    void* user_data;
    StreamState* s;
};

// samples_per_frame counts every channel, while the timestamp steps by samples per channel: 160
// samples in stereo step by 80.
unsigned samplesPerFrame(const CaStream* st) { return st->param.samples_per_frame; }
unsigned frameStep(const CaStream* st) { return st->param.samples_per_frame / st->param.channel_count; }

// A frame counts as loud when any sample's magnitude exceeds 1000.
bool isLoud(const pj_int16_t* samples, unsigned count) {
    return std::any_of(samples, samples + count, [](pj_int16_t v) { return std::abs(static_cast<int>(v)) > 1000; });
}

// ---- Capture thread ----

bool deliverCaptured(CaStream* st, pj_int16_t* samples) {
    // The echo control sees the captured frame before the stack, and the timestamp advances even
    // when the stack's callback fails.
    StreamState& s = *st->s;
    {
        std::lock_guard lock(s.echoMutex);
        if (s.echo) s.echo->capture(samples);
    }
    pjmedia_frame f{};
    f.type = PJMEDIA_FRAME_TYPE_AUDIO;
    f.buf = samples;
    f.size = samplesPerFrame(st) * sizeof(pj_int16_t);
    f.timestamp.u64 = s.capTs.u64;
    const pj_status_t status = st->rec_cb(st->user_data, &f);
    s.capTs.u64 += frameStep(st);
    ++gFramesCaptured;
    return status == PJ_SUCCESS;
}

void input_callback(CaStream* st, const pj_int16_t* data, std::size_t frames) {
    // frames counts per-channel frames; avail below is in interleaved samples.
    StreamState& s = *st->s;
    if (s.quit.load()) {
        s.capStopped = true;
        return;
    }
    // A new unit may call from a new thread, so registration is checked on every call and redone
    // when the thread is not known to pjlib.
    if (!s.recRegistered || !pj_thread_is_registered()) {
        pj_bzero(s.recDesc, sizeof s.recDesc);
        if (pj_thread_register("ca_rec", s.recDesc, &s.recThread) == PJ_SUCCESS) {
            s.recRegistered = true;
            PJ_LOG(5, (kThisFile, "Recorder thread started"));
        }
    }
    const std::size_t spf = samplesPerFrame(st);
    std::size_t avail = frames * st->param.channel_count;
    // With 160 samples per frame, 100 buffered and 40 arriving, everything is buffered (140) and
    // nothing is delivered.
    if (s.capCount + avail < spf) {
        std::copy(data, data + avail, s.capBuf.begin() + static_cast<long>(s.capCount));
        s.capCount += avail;
        return;
    }
    // Complete the buffered frame, then whole frames straight from the data.
    const std::size_t fill = spf - s.capCount;
    std::copy(data, data + fill, s.capBuf.begin() + static_cast<long>(s.capCount));
    data += fill;
    avail -= fill;
    s.capCount = 0;
    // The stack and the echo control get capFrame, never capBuf.
    std::copy(s.capBuf.begin(), s.capBuf.end(), s.capFrame.begin());
    bool ok = deliverCaptured(st, s.capFrame.data());
    while (ok && avail >= spf) {
        std::copy(data, data + spf, s.capFrame.begin());
        ok = deliverCaptured(st, s.capFrame.data());
        data += spf;
        avail -= spf;
    }
    // On failure the rest of the data is dropped, and capCount stays 0.
    if (!ok) {
        s.capStopped = true;  // the rest of this render is dropped
        return;
    }
    std::copy(data, data + avail, s.capBuf.begin());
    s.capCount = avail;
}

// ---- Playback thread ----

bool fetchPlayed(CaStream* st, pj_int16_t* out) {
    // A frame the stack returns as anything but audio is zeroed, so the echo control and the
    // output get silence.
    StreamState& s = *st->s;
    const unsigned spf = samplesPerFrame(st);
    pjmedia_frame f{};
    f.type = PJMEDIA_FRAME_TYPE_AUDIO;
    f.buf = out;
    f.size = spf * sizeof(pj_int16_t);
    f.timestamp.u64 = s.playTs.u64;
    if (st->play_cb(st->user_data, &f) != PJ_SUCCESS) return false;
    if (f.type != PJMEDIA_FRAME_TYPE_AUDIO) pjmedia_zero_samples(out, spf);
    {
        std::lock_guard lock(s.echoMutex);
        if (s.echo) s.echo->playback(out);
    }
    s.playTs.u64 += frameStep(st);
    ++gFramesPlayed;
    if (isLoud(out, spf)) ++gLoudFrames;
    return true;
}

bool output_renderer(CaStream* st, pj_int16_t* out, std::size_t frames) {
    // Returns false with the output silenced when quitting or when the stack's callback fails.
    StreamState& s = *st->s;
    std::size_t want = frames * st->param.channel_count;
    if (s.quit.load()) {
        s.playStopped = true;
        std::fill(out, out + want, 0);
        return false;
    }
    if (!s.playRegistered || !pj_thread_is_registered()) {
        pj_bzero(s.playDesc, sizeof s.playDesc);
        if (pj_thread_register("coreaudio", s.playDesc, &s.playThread) == PJ_SUCCESS) {
            s.playRegistered = true;
            // The request count restarts whenever a playback thread registers.
            gRequested = 0;
            PJ_LOG(5, (kThisFile, "Player thread started"));
        }
    }
    gRequested += static_cast<unsigned>(frames);
    const std::size_t spf = samplesPerFrame(st);
    // What the last render left over comes first.
    const std::size_t first = std::min(want, s.playCount);
    std::copy(s.playBuf.begin(), s.playBuf.begin() + static_cast<long>(first), out);
    std::copy(s.playBuf.begin() + static_cast<long>(first), s.playBuf.begin() + static_cast<long>(s.playCount),
              s.playBuf.begin());
    s.playCount -= first;
    out += first;
    want -= first;
    while (want > 0) {
        if (want >= spf) {
            if (!fetchPlayed(st, out)) break;
            out += spf;
            want -= spf;
            continue;
        }
        if (!fetchPlayed(st, s.playBuf.data())) break;
        std::copy(s.playBuf.begin(), s.playBuf.begin() + static_cast<long>(want), out);
        // The kept samples move to the front of playBuf for the next render.
        std::copy(s.playBuf.begin() + static_cast<long>(want), s.playBuf.end(), s.playBuf.begin());
        s.playCount = spf - want;
        want = 0;
    }
    if (want > 0) {  // the callback failed
        std::fill(out, out + want, 0);
        s.playStopped = true;
        return false;
    }
    return true;
}

// ---- Units ----

pv::AudioSessionCategory categoryFor(unsigned dir) {
    // Both directions need play-and-record; capture alone records; anything else plays back.
    if ((dir & PJMEDIA_DIR_CAPTURE) && (dir & PJMEDIA_DIR_PLAYBACK)) return pv::AudioSessionCategory::PlayAndRecord;
    return (dir & PJMEDIA_DIR_CAPTURE) ? pv::AudioSessionCategory::RecordAudio
                                       : pv::AudioSessionCategory::MediaPlayback;
}

// Hardware latency of 0.25 s plus a 0.25 s buffer gives 500 + 1 = 501 ms.
unsigned latencyMs(double hardware, double buffer) { return static_cast<unsigned>((hardware + buffer) * 1000) + 1; }

// Sets the session category before creating the unit. Both callbacks capture st. A unit that
// cannot be created is replaced by a silent one and gSilentFallback is set, so it returns
// PJ_SUCCESS in every case and leaves s.unit set.
pj_status_t createUnit(CaStream* st) {
    StreamState& s = *st->s;
    pv::AudioSession::shared().setCategory(categoryFor(st->param.dir));
    pv::audio::UnitParams p;
    p.direction = ((st->param.dir & PJMEDIA_DIR_CAPTURE) ? pv::audio::Capture : 0u) |
                  ((st->param.dir & PJMEDIA_DIR_PLAYBACK) ? pv::audio::Playback : 0u);
    p.sampleRate = st->param.clock_rate;
    p.channels = st->param.channel_count;
    if (p.direction & pv::audio::Capture)
        p.input = [st](const std::int16_t* d, std::size_t n) { input_callback(st, d, n); };
    if (p.direction & pv::audio::Playback)
        p.render = [st](std::int16_t* d, std::size_t n) { return output_renderer(st, d, n); };
    std::string error;
    s.unit = pv::audio::createUnit(p, &error);
    gSilentFallback = !s.unit;
    if (!s.unit) {
        // The program's log, not the stack's: that one is off by default.
        pv::log::writef(pv::log::Level::Warning, "No sound: %s; the call goes on without audio", error.c_str());
        s.unit = pv::audio::createSilentUnit(p);
    }
    ++gUnitsCreated;
    s.inputLatencyMs = latencyMs(s.unit->inputLatency(), s.unit->ioBufferDuration());
    s.outputLatencyMs = latencyMs(s.unit->outputLatency(), s.unit->ioBufferDuration());
    return PJ_SUCCESS;
}

pj_status_t startUnit(CaStream* st) {
    StreamState& s = *st->s;
    const int rc = s.unit->start();
    // A non-zero platform status becomes kPlatformErrorBase minus that status.
    if (rc != 0) return kPlatformErrorBase - rc;
    s.unitRunning = true;
    gRunning = true;
    return PJ_SUCCESS;
}

// quit is set before stop, so callbacks still running see it and return silence; after stop, both
// registration flags are cleared for the next unit.
void stopUnit(CaStream* st) {
    StreamState& s = *st->s;
    if (!s.unit || !s.unitRunning) return;
    s.quit = true;
    // Joining the unit's threads is the callbacks' acknowledgement.
    s.unit->stop();
    s.unitRunning = false;
    gRunning = false;
    s.recRegistered = false;
    s.playRegistered = false;
}

// The new echo control is built before taking echoMutex, so callbacks wait only for the swap.
// Disabled leaves a null control. A failed create returns early, leaving the old control and
// ec_enabled unchanged. The tail defaults to 200 ms.
pj_status_t makeEcho(CaStream* st, bool enabled) {
    StreamState& s = *st->s;
    std::unique_ptr<pv::EchoControl> echo;
    if (enabled) {
        pv::EchoControl::Params p;
        p.clockRate = st->param.clock_rate;
        p.channels = st->param.channel_count;
        p.samplesPerFrame = st->param.samples_per_frame;
        p.tailMs = st->param.ec_tail_ms ? st->param.ec_tail_ms : 200;
        p.latencyMs = s.inputLatencyMs + s.outputLatencyMs;
        p.options = gEchoOptions.load();
        const pj_status_t status = pv::EchoControl::create(st->factory->pf, p, &echo);
        if (status != PJ_SUCCESS) return status;
    }
    std::lock_guard lock(s.echoMutex);
    s.echo = std::move(echo);
    st->param.ec_enabled = enabled ? PJ_TRUE : PJ_FALSE;
    return PJ_SUCCESS;
}

// ---- Route changes and interruptions ----

void routeChanged(CaStream* st) {
    // Does nothing while interrupted or not started. Otherwise it tears down the unit, builds a
    // new one for the new route, clears the stop flags and starts it again.
    PJ_LOG(3, (kThisFile, "audio route changed"));
    StreamState& s = *st->s;
    if (s.interrupted.load() || !s.started) return;
    stopUnit(st);
    s.unit.reset();
    if (createUnit(st) != PJ_SUCCESS) {
        PJ_LOG(3, (kThisFile, "Error: failed to create a new instance of audio unit"));
        return;
    }
    s.quit = false;
    s.capStopped = false;
    s.playStopped = false;
    if (startUnit(st) != PJ_SUCCESS) {
        PJ_LOG(3, (kThisFile, "Error: failed to restart audio unit"));
        return;
    }
    PJ_LOG(3, (kThisFile, "core audio unit successfully reinstantiated"));
}

void propListener(const std::string&) {
    // Takes gLifecycle so a rebuild never overlaps start, stop or destroy.
    std::lock_guard lock(gLifecycle);
    if (gFactory && gFactory->current) routeChanged(gFactory->current);
}

void interruptionListener(pv::AudioSessionInterruption what) {
    // Begin stops the unit but leaves started set, so End can rebuild it through routeChanged.
    const bool begin = what == pv::AudioSessionInterruption::Begin;
    PJ_LOG(3, (kThisFile, "Session interrupted! --- %s ---", begin ? "Begin Interruption" : "End Interruption"));
    std::lock_guard lock(gLifecycle);
    CaStream* st = gFactory ? gFactory->current : nullptr;
    if (!st) return;
    if (begin) {
        st->s->interrupted = true;
        stopUnit(st);
    } else {
        st->s->interrupted = false;
        routeChanged(st);
    }
}

// ---- Stream operations ----

pj_status_t ca_stream_get_param(pjmedia_aud_stream* strm, pjmedia_aud_param* param) {
    auto* st = reinterpret_cast<CaStream*>(strm);
    *param = st->param;
    return PJ_SUCCESS;
}

// Latency and route queries answer only for a direction the stream has; the rest fall through to
// PJMEDIA_EAUD_INVCAP.
pj_status_t ca_stream_get_cap(pjmedia_aud_stream* strm, pjmedia_aud_dev_cap cap, void* value) {
    auto* st = reinterpret_cast<CaStream*>(strm);
    StreamState& s = *st->s;
    pv::AudioSession& session = pv::AudioSession::shared();
    switch (cap) {
    case PJMEDIA_AUD_DEV_CAP_INPUT_LATENCY:
        if (!(st->param.dir & PJMEDIA_DIR_CAPTURE)) break;
        *static_cast<unsigned*>(value) = s.inputLatencyMs;
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_OUTPUT_LATENCY:
        if (!(st->param.dir & PJMEDIA_DIR_PLAYBACK)) break;
        *static_cast<unsigned*>(value) = s.outputLatencyMs;
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING:
        // No hardware volume to read: full scale, as the platform reports it.
        *static_cast<unsigned*>(value) = 100;
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_INPUT_ROUTE:
        if (!(st->param.dir & PJMEDIA_DIR_CAPTURE)) break;
        *static_cast<pjmedia_aud_dev_route*>(value) =
            session.allowBluetoothInput() ? PJMEDIA_AUD_DEV_ROUTE_BLUETOOTH : PJMEDIA_AUD_DEV_ROUTE_DEFAULT;
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE:
        if (!(st->param.dir & PJMEDIA_DIR_PLAYBACK)) break;
        *static_cast<pjmedia_aud_dev_route*>(value) = session.currentRoute().rfind("Headset", 0) == 0
                                                          ? PJMEDIA_AUD_DEV_ROUTE_EARPIECE
                                                          : PJMEDIA_AUD_DEV_ROUTE_DEFAULT;
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_EC: {
        std::lock_guard lock(s.echoMutex);
        *static_cast<pj_bool_t*>(value) = s.echo ? PJ_TRUE : PJ_FALSE;
        return PJ_SUCCESS;
    }
    case PJMEDIA_AUD_DEV_CAP_EC_TAIL:
        *static_cast<unsigned*>(value) = st->param.ec_tail_ms;
        return PJ_SUCCESS;
    default:
        break;
    }
    return PJMEDIA_EAUD_INVCAP;
}

pj_status_t ca_stream_set_cap(pjmedia_aud_stream* strm, pjmedia_aud_dev_cap cap, const void* value) {
    auto* st = reinterpret_cast<CaStream*>(strm);
    pv::AudioSession& session = pv::AudioSession::shared();
    switch (cap) {
    case PJMEDIA_AUD_DEV_CAP_INPUT_ROUTE:
        if (!(st->param.dir & PJMEDIA_DIR_CAPTURE)) break;
        // Asking for Bluetooth input allows it in the session; any other route disallows it.
        session.setAllowBluetoothInput(*static_cast<const pjmedia_aud_dev_route*>(value) ==
                                       PJMEDIA_AUD_DEV_ROUTE_BLUETOOTH);
        st->param.input_route = *static_cast<const pjmedia_aud_dev_route*>(value);
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE:
        if (!(st->param.dir & PJMEDIA_DIR_PLAYBACK)) break;
        // Loudspeaker overrides the output to the speaker; any other route clears the override.
        session.setOverrideRoute(*static_cast<const pjmedia_aud_dev_route*>(value) == PJMEDIA_AUD_DEV_ROUTE_LOUDSPEAKER
                                     ? pv::AudioSessionOverrideRoute::Speaker
                                     : pv::AudioSessionOverrideRoute::None);
        st->param.output_route = *static_cast<const pjmedia_aud_dev_route*>(value);
        return PJ_SUCCESS;
    case PJMEDIA_AUD_DEV_CAP_EC: {
        const bool on = *static_cast<const pj_bool_t*>(value) != PJ_FALSE;
        PJ_LOG(4, (kThisFile, "in set cap function to %d", on ? 1 : 0));
        // Held so an echo rebuild never overlaps a unit rebuild or teardown.
        std::lock_guard lock(gLifecycle);
        return makeEcho(st, on);
    }
    case PJMEDIA_AUD_DEV_CAP_EC_TAIL: {
        std::lock_guard lock(gLifecycle);
        // The tail is stored either way, but the echo control is rebuilt only while it is on.
        st->param.ec_tail_ms = *static_cast<const unsigned*>(value);
        const bool on = st->param.ec_enabled != PJ_FALSE;
        return on ? makeEcho(st, true) : PJ_SUCCESS;
    }
    default:
        break;
    }
    return PJMEDIA_EAUD_INVCAP;
}

pj_status_t ca_stream_start(pjmedia_aud_stream* strm) {
    auto* st = reinterpret_cast<CaStream*>(strm);
    std::lock_guard lock(gLifecycle);
    StreamState& s = *st->s;
    // Starting twice is harmless. The flags are reset so callbacks run again after an earlier
    // stop.
    if (s.started) return PJ_SUCCESS;
    s.quit = false;
    s.capStopped = false;
    s.playStopped = false;
    s.interrupted = false;
    // A unit is created here only if none exists.
    if (!s.unit) createUnit(st);
    const pj_status_t status = startUnit(st);
    if (status != PJ_SUCCESS) return status;
    s.started = true;
    pv::AudioSession::shared().setActive(true);
    // The route listener is added only once the unit runs, and stopStream removes it.
    s.routeListener = pv::AudioSession::shared().addRouteListener(&propListener);
    PJ_LOG(4, (kThisFile, "core audio stream started"));
    return PJ_SUCCESS;
}

// With gLifecycle held.
void stopStream(CaStream* st) {
    StreamState& s = *st->s;
    if (!s.started) return;
    pv::AudioSession::shared().removeRouteListener(s.routeListener);
    s.routeListener = 0;
    stopUnit(st);
    s.started = false;
    pv::AudioSession::shared().setActive(false);
    PJ_LOG(4, (kThisFile, "core audio stream stopped all request is %u", gRequested.load()));
}

pj_status_t ca_stream_stop(pjmedia_aud_stream* strm) {
    std::lock_guard lock(gLifecycle);
    stopStream(reinterpret_cast<CaStream*>(strm));
    return PJ_SUCCESS;
}

pj_status_t ca_stream_destroy(pjmedia_aud_stream* strm) {
    auto* st = reinterpret_cast<CaStream*>(strm);
    std::lock_guard lock(gLifecycle);
    stopStream(st);
    // Clearing current stops the listeners from reaching a freed stream. StreamState is deleted
    // before the pool, because CaStream lives in that pool.
    if (st->factory->current == st) st->factory->current = nullptr;
    delete st->s;
    pj_pool_release(st->pool);
    return PJ_SUCCESS;
}

// Order follows the members of pjmedia_aud_stream_op.
pjmedia_aud_stream_op gStreamOp = {&ca_stream_get_param, &ca_stream_get_cap, &ca_stream_set_cap,
                                   &ca_stream_start,     &ca_stream_stop,    &ca_stream_destroy};

// ---- Factory operations ----

pj_status_t ca_factory_init(pjmedia_aud_dev_factory* f) {
    // Describes one device with one input and one output, the capabilities and routes this file
    // handles, and registers the interruption listener.
    auto* cf = reinterpret_cast<CaFactory*>(f);
    pj_bzero(&cf->dev, sizeof cf->dev);
    pj_ansi_strxcpy(cf->dev.name, "iPhone IO device", sizeof cf->dev.name);
    pj_ansi_strxcpy(cf->dev.driver, "apple", sizeof cf->dev.driver);
    cf->dev.input_count = 1;
    cf->dev.output_count = 1;
    cf->dev.default_samples_per_sec = kDefaultClockRate;
    cf->dev.caps = PJMEDIA_AUD_DEV_CAP_INPUT_LATENCY | PJMEDIA_AUD_DEV_CAP_OUTPUT_LATENCY |
                   PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING | PJMEDIA_AUD_DEV_CAP_INPUT_ROUTE |
                   PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE | PJMEDIA_AUD_DEV_CAP_EC | PJMEDIA_AUD_DEV_CAP_EC_TAIL;
    cf->dev.routes = PJMEDIA_AUD_DEV_ROUTE_DEFAULT | PJMEDIA_AUD_DEV_ROUTE_LOUDSPEAKER |
                     PJMEDIA_AUD_DEV_ROUTE_EARPIECE | PJMEDIA_AUD_DEV_ROUTE_BLUETOOTH;
    pv::AudioSession::shared().initialize(&interruptionListener);
    std::lock_guard lock(gLifecycle);
    gFactory = cf;
    PJ_LOG(4, (kThisFile, "core audio initialized"));
    return PJ_SUCCESS;
}

pj_status_t ca_factory_destroy(pjmedia_aud_dev_factory* f) {
    auto* cf = reinterpret_cast<CaFactory*>(f);
    // The listener is cleared before gFactory, so an interruption cannot reach a factory being
    // destroyed.
    pv::AudioSession::shared().initialize(nullptr);
    {
        std::lock_guard lock(gLifecycle);
        if (gFactory == cf) gFactory = nullptr;
    }
    pj_pool_release(cf->pool);
    return PJ_SUCCESS;
}

// Always exactly one device.
unsigned ca_factory_get_dev_count(pjmedia_aud_dev_factory*) { return 1; }

pj_status_t ca_factory_get_dev_info(pjmedia_aud_dev_factory* f, unsigned index, pjmedia_aud_dev_info* info) {
    PJ_ASSERT_RETURN(index == 0, PJMEDIA_EAUD_INVDEV);
    *info = reinterpret_cast<CaFactory*>(f)->dev;
    return PJ_SUCCESS;
}

pj_status_t ca_factory_default_param(pjmedia_aud_dev_factory* f, unsigned index, pjmedia_aud_param* param) {
    PJ_ASSERT_RETURN(index == 0, PJMEDIA_EAUD_INVDEV);
    const pjmedia_aud_dev_info& dev = reinterpret_cast<CaFactory*>(f)->dev;
    pj_bzero(param, sizeof *param);
    // One input and one output make the default duplex.
    if (dev.input_count && dev.output_count) {
        param->dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
        param->rec_id = static_cast<int>(index);
        param->play_id = static_cast<int>(index);
    } else if (dev.input_count) {
        param->dir = PJMEDIA_DIR_CAPTURE;
        param->rec_id = static_cast<int>(index);
        param->play_id = PJMEDIA_AUD_INVALID_DEV;
    } else {
        param->dir = PJMEDIA_DIR_PLAYBACK;
        param->play_id = static_cast<int>(index);
        param->rec_id = PJMEDIA_AUD_INVALID_DEV;
    }
    param->clock_rate = dev.default_samples_per_sec;
    param->channel_count = 1;
    // 20 ms frames: 8000 × 20 / 1000 = 160 samples.
    param->samples_per_frame = dev.default_samples_per_sec * 20 / 1000;
    param->bits_per_sample = 16;
    param->flags = PJMEDIA_AUD_DEV_CAP_INPUT_LATENCY | PJMEDIA_AUD_DEV_CAP_OUTPUT_LATENCY;
    param->input_latency_ms = kDefaultInputLatencyMs;
    param->output_latency_ms = kDefaultOutputLatencyMs;
    return PJ_SUCCESS;
}

pj_status_t ca_factory_refresh(pjmedia_aud_dev_factory*) { return PJ_SUCCESS; }

pj_status_t ca_factory_create_stream(pjmedia_aud_dev_factory* f, const pjmedia_aud_param* param,
                                     pjmedia_aud_rec_cb rec_cb, pjmedia_aud_play_cb play_cb, void* user_data,
                                     pjmedia_aud_stream** p_strm) {
    PJ_ASSERT_RETURN(param && p_strm, PJ_EINVAL);
    // Only 16-bit samples with non-zero rate, channels and frame size are accepted, and the frame
    // must split evenly over the channels: 160 in stereo passes, 161 does not.
    if (param->bits_per_sample != 16 || param->clock_rate == 0 || param->channel_count == 0 ||
        param->samples_per_frame == 0 || param->samples_per_frame % param->channel_count != 0)
        return PJMEDIA_EAUD_BADFORMAT;
    auto* cf = reinterpret_cast<CaFactory*>(f);
    pj_pool_t* pool = pj_pool_create(cf->pf, "coreaudio-dev", 1000, 1000, nullptr);
    if (!pool) return PJ_ENOMEM;
    // Zero-filled, so every CaStream field not set below is null or zero.
    auto* st = PJ_POOL_ZALLOC_T(pool, CaStream);
    st->pool = pool;
    st->factory = cf;
    st->param = *param;
    st->rec_cb = rec_cb;
    st->play_cb = play_cb;
    st->user_data = user_data;
    st->base.op = &gStreamOp;
    st->s = new StreamState;
    StreamState& s = *st->s;
    s.capBuf.assign(param->samples_per_frame, 0);
    s.capFrame.assign(param->samples_per_frame, 0);
    s.playBuf.assign(param->samples_per_frame, 0);

    // Routes are applied to the session before the unit is created.
    if (param->flags & PJMEDIA_AUD_DEV_CAP_INPUT_ROUTE)
        ca_stream_set_cap(&st->base, PJMEDIA_AUD_DEV_CAP_INPUT_ROUTE, &param->input_route);
    if (param->flags & PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE)
        ca_stream_set_cap(&st->base, PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE, &param->output_route);

    // Unit and echo creation run under gLifecycle like every other lifecycle step.
    std::lock_guard lock(gLifecycle);
    pj_status_t status = createUnit(st);
    const bool echoWanted = (param->flags & PJMEDIA_AUD_DEV_CAP_EC) && param->ec_enabled;
    if (status == PJ_SUCCESS) status = makeEcho(st, echoWanted);
    // On failure the state and the stream's pool are freed, and nothing is returned.
    if (status != PJ_SUCCESS) {
        delete st->s;
        pj_pool_release(pool);
        return status;
    }
    // Where the caller asked for latencies, it gets the unit's measured ones.
    if (param->flags & PJMEDIA_AUD_DEV_CAP_INPUT_LATENCY) st->param.input_latency_ms = s.inputLatencyMs;
    if (param->flags & PJMEDIA_AUD_DEV_CAP_OUTPUT_LATENCY) st->param.output_latency_ms = s.outputLatencyMs;
    // The output volume cannot be set; asking for it is not an error.
    st->param.flags &= ~PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING;
    // The newest stream becomes the one route changes and interruptions act on.
    cf->current = st;
    *p_strm = &st->base;
    return PJ_SUCCESS;
}

pjmedia_aud_dev_factory_op gFactoryOp = {&ca_factory_init,          &ca_factory_destroy,
                                         &ca_factory_get_dev_count, &ca_factory_get_dev_info,
                                         &ca_factory_default_param, &ca_factory_create_stream,
                                         &ca_factory_refresh};

}  // namespace

pjmedia_aud_dev_factory* pjmedia_coreaudio_factory(pj_pool_factory* pf) {
    // The factory lives in its own pool, which ca_factory_destroy releases.
    pj_pool_t* pool = pj_pool_create(pf, "core audio", 1000, 1000, nullptr);
    if (!pool) return nullptr;
    auto* f = PJ_POOL_ZALLOC_T(pool, CaFactory);
    f->pf = pf;
    f->pool = pool;
    f->base.op = &gFactoryOp;
    return &f->base;
}

namespace pv::audio_device {

pj_status_t registerFactory() { return pjmedia_aud_register_factory(&pjmedia_coreaudio_factory); }

// Read when an echo control is next built, so a change takes effect on the next rebuild.
void setEchoOptions(unsigned options) { gEchoOptions = options; }

// Each counter is read on its own, so the set is not one consistent instant.
Stats stats() {
    Stats s;
    s.framesPlayed = gFramesPlayed;
    s.loudFrames = gLoudFrames;
    s.framesCaptured = gFramesCaptured;
    s.unitsCreated = gUnitsCreated;
    s.running = gRunning;
    s.silentFallback = gSilentFallback;
    return s;
}

// Only the counters are reset; running and silentFallback keep their state.
void resetStats() {
    gFramesPlayed = 0;
    gLoudFrames = 0;
    gFramesCaptured = 0;
    gUnitsCreated = 0;
}

}  // namespace pv::audio_device
