// The media path's cost per 20 ms frame at 8 kHz, as a fraction of real time
// on one core: the echo chain (filter, gain control, noise suppression,
// mobile echo canceller) and the loss-feedback transport's send and receive
// paths. Goal: the capture path under 5 % of one core. Then the latency the
// sound device adds between capture and playback on the WAV back end at
// real-time pacing, and with a call's port and jitter buffer between them
// (goal: under 40 ms mouth to ear), at the port itself and through the
// conference bridge that calls run in, with the bridge's own share beside.
#include <benchmark/benchmark.h>
#include <pjlib.h>
#include <pjmedia.h>
#include <pjmedia-audiodev/audiodev.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/audio_unit.h"
#include "platform/audio/wav_file.h"
#include "voip/audio_device.h"
#include "voip/echo_control.h"
#include "voip/loss_feedback_transport.h"
#include "voip/media_hooks.h"
#include "voip/sable_codec.h"
#include "voip/stream_port.h"

namespace {

constexpr unsigned kRate = 8000, kFrame = 160;
constexpr double kFrameSeconds = 0.020;

struct Pj {
    Pj() {
        pj_init();
        pj_caching_pool_init(&cp, nullptr, 0);
    }
    ~Pj() {
        pj_caching_pool_destroy(&cp);
        pj_shutdown();
    }
    pj_caching_pool cp;
};

std::vector<pj_int16_t> voice(std::size_t n, double f0, double peak) {
    std::vector<pj_int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0;
        for (int h = 1; h < 20; ++h) s += std::sin(2 * M_PI * f0 * h * i / kRate) / h;
        v[i] = static_cast<pj_int16_t>(peak * 0.5 * s * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * i / kRate)));
    }
    return v;
}

void reportFraction(benchmark::State& state, double seconds) {
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["us_per_frame"] = perFrame * 1e6;
    state.counters["pct_of_real_time"] = 100 * perFrame / kFrameSeconds;
}

void BM_EchoChain(benchmark::State& state) {
    Pj pj;
    std::unique_ptr<pv::EchoControl> ec;
    pv::EchoControl::Params p;
    pv::EchoControl::create(&pj.cp.factory, p, &ec);
    const auto far = voice(kRate * 4, 130, 10000);
    std::vector<pj_int16_t> near(far.size());
    for (std::size_t i = 240; i < far.size(); ++i) near[i] = static_cast<pj_int16_t>(far[i - 240] * 0.4);
    std::vector<pj_int16_t> frame(kFrame);
    std::size_t at = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::copy(near.begin() + at, near.begin() + at + kFrame, frame.begin());
        const auto t0 = std::chrono::steady_clock::now();
        ec->playback(far.data() + at);
        ec->capture(frame.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(frame.data());
        at = (at + kFrame) % (far.size() - kFrame);
    }
    reportFraction(state, seconds);
    ec.reset();
}
BENCHMARK(BM_EchoChain);

// A transport below the adapter that sends nowhere and hands the adapter's
// receive callback to the benchmark.
struct Sink {
    pjmedia_transport base;
    void (*rtpCb2)(pjmedia_tp_cb_param*) = nullptr;
    void* userData = nullptr;
};
pj_status_t sinkInfo(pjmedia_transport*, pjmedia_transport_info* info) {
    pjmedia_transport_info_init(info);
    return PJ_SUCCESS;
}
pj_status_t sinkAttach2(pjmedia_transport* tp, pjmedia_transport_attach_param* p) {
    auto* s = reinterpret_cast<Sink*>(tp);
    s->rtpCb2 = p->rtp_cb2;
    s->userData = p->user_data;
    return PJ_SUCCESS;
}
void sinkDetach(pjmedia_transport*, void*) {}
pj_status_t sinkSend(pjmedia_transport*, const void*, pj_size_t) { return PJ_SUCCESS; }
pj_status_t sinkSend2(pjmedia_transport*, const pj_sockaddr_t*, unsigned, const void*, pj_size_t) { return PJ_SUCCESS; }
pj_status_t sinkDestroy(pjmedia_transport*) { return PJ_SUCCESS; }
pjmedia_transport_op gSinkOp = {&sinkInfo, nullptr, &sinkDetach, &sinkSend, &sinkSend, &sinkSend2, nullptr, nullptr,
                                nullptr,   nullptr, nullptr,     &sinkDestroy, &sinkAttach2};
void streamRtp(pjmedia_tp_cb_param*) {}

struct AdapterRig {
    AdapterRig() {
        pjmedia_endpt_create2(&pj.cp.factory, nullptr, 0, &endpt);
        sink.base.op = &gSinkOp;
        pv_loss_feedback_transport_create(endpt, &sink.base, PJ_FALSE, &tp);
        pjmedia_transport_attach_param a{};
        a.user_data = this;
        a.rtp_cb2 = &streamRtp;
        pj_sockaddr_init(pj_AF_INET(), &a.rem_addr, nullptr, 4000);
        a.addr_len = sizeof(pj_sockaddr_in);
        pjmedia_transport_attach2(tp, &a);
    }
    ~AdapterRig() {
        pjmedia_transport_detach(tp, this);
        pjmedia_transport_close(tp);
        pjmedia_endpt_destroy(endpt);
    }
    Pj pj;
    pjmedia_endpt* endpt = nullptr;
    Sink sink{};
    pjmedia_transport* tp = nullptr;
};

std::vector<pj_uint8_t> rtpPacket(std::uint16_t seq) {
    std::vector<pj_uint8_t> p(12 + 160, 0x55);
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<pj_uint8_t>(seq >> 8);
    p[3] = static_cast<pj_uint8_t>(seq);
    return p;
}

void BM_AdapterSend(benchmark::State& state) {
    AdapterRig rig;
    auto packet = rtpPacket(1);
    double seconds = 0;
    std::uint16_t seq = 0;
    for (auto _ : state) {
        packet[3] = static_cast<pj_uint8_t>(++seq);
        const auto t0 = std::chrono::steady_clock::now();
        pv_loss_feedback_frame_put(rig.tp);
        pjmedia_transport_send_rtp(rig.tp, packet.data(), packet.size());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    reportFraction(state, seconds);
}
BENCHMARK(BM_AdapterSend);

void BM_AdapterReceive(benchmark::State& state) {
    AdapterRig rig;
    auto packet = rtpPacket(1);
    pj_sockaddr from;
    pj_sockaddr_init(pj_AF_INET(), &from, nullptr, 4000);
    double seconds = 0;
    std::uint16_t seq = 0;
    for (auto _ : state) {
        ++seq;
        packet[2] = static_cast<pj_uint8_t>(seq >> 8);
        packet[3] = static_cast<pj_uint8_t>(seq);
        pjmedia_tp_cb_param p{};
        p.user_data = rig.sink.userData;
        p.pkt = packet.data();
        p.size = static_cast<pj_ssize_t>(packet.size());
        p.src_addr = &from;
        const auto t0 = std::chrono::steady_clock::now();
        rig.sink.rtpCb2(&p);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    reportFraction(state, seconds);
}
BENCHMARK(BM_AdapterReceive);

// The sound device on the WAV back end at real-time pacing, its capture and
// playback callbacks given: short tone bursts in the input (speech codecs
// pass them where they would mangle a click), and how long after going in
// each one comes out of the playback, in ms (-1 when it never does).
struct Bursts {
    static constexpr std::size_t kFirst = kRate / 2, kEvery = kRate, kLength = kRate * 30 / 1000;
    static constexpr double kHz = 400, kPeak = 16000;
    static constexpr pj_int16_t kFound = 8000;
};

std::vector<double> burstDelaysThroughDevice(pjmedia_aud_rec_cb capture, pjmedia_aud_play_cb play, void* user,
                                             unsigned bursts, pj_pool_factory* pf) {
    const auto dir = std::filesystem::temp_directory_path() / ("pv_latency_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    pv::WavAudio in;
    in.samples.assign(Bursts::kFirst + bursts * Bursts::kEvery, 0);
    for (unsigned b = 0; b < bursts; ++b)
        for (std::size_t i = 0; i < Bursts::kLength; ++i)
            in.samples[Bursts::kFirst + b * Bursts::kEvery + i] =
                static_cast<pj_int16_t>(Bursts::kPeak * std::sin(2 * M_PI * Bursts::kHz * i / kRate));
    pv::writeWavFile((dir / "in.wav").string(), in);

    pjmedia_aud_subsys_init(pf);
    pjmedia_aud_register_factory(&pjmedia_coreaudio_factory);
    pv::audio::useFileBackend({(dir / "in.wav").string(), (dir / "out.wav").string(), true, 160});
    pjmedia_aud_param p;
    pjmedia_aud_dev_default_param(0, &p);
    pjmedia_aud_stream* s = nullptr;
    pjmedia_aud_stream_create(&p, capture, play, user, &s);
    pjmedia_aud_stream_start(s);
    const std::uint64_t frames = in.samples.size() / kFrame;
    while (pv::audio_device::stats().framesPlayed < frames) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pjmedia_aud_stream_stop(s);
    pjmedia_aud_stream_destroy(s);
    pjmedia_aud_subsys_shutdown();
    pv::audio_device::resetStats();

    std::vector<double> delays;
    const auto out = pv::readWavFile((dir / "out.wav").string());
    const std::size_t played = out.audio ? out.audio->samples.size() : 0;
    for (unsigned b = 0; b < bursts; ++b) {
        const std::size_t sent = Bursts::kFirst + b * Bursts::kEvery;
        const std::size_t end = std::min(played, sent + Bursts::kEvery / 2);
        std::size_t at = sent;
        while (at < end && std::abs(out.audio->samples[at]) < Bursts::kFound) ++at;
        delays.push_back(at < end ? (static_cast<double>(at) - static_cast<double>(sent)) * 1000.0 / kRate : -1);
    }
    std::filesystem::remove_all(dir);
    return delays;
}

// Captured frames played straight back: the device's own delay.
struct Loopback {
    std::mutex mutex;
    std::deque<std::vector<pj_int16_t>> frames;
};
pj_status_t loopCapture(void* user, pjmedia_frame* f) {
    auto* l = static_cast<Loopback*>(user);
    const auto* s = static_cast<const pj_int16_t*>(f->buf);
    std::lock_guard lock(l->mutex);
    l->frames.emplace_back(s, s + f->size / 2);
    return PJ_SUCCESS;
}
pj_status_t loopPlay(void* user, pjmedia_frame* f) {
    auto* l = static_cast<Loopback*>(user);
    auto* s = static_cast<pj_int16_t*>(f->buf);
    std::lock_guard lock(l->mutex);
    if (l->frames.empty()) {
        std::fill(s, s + f->size / 2, 0);
        return PJ_SUCCESS;
    }
    std::copy(l->frames.front().begin(), l->frames.front().end(), s);
    l->frames.pop_front();
    return PJ_SUCCESS;
}

// While it lives, threads this thread starts run at a real-time priority, as
// a phone's audio threads do, when the system allows it: late wake-ups of
// the device's threads on a busy machine would otherwise be what is measured.
class RealTimeThreads {
public:
    RealTimeThreads() {
        ::pthread_getschedparam(::pthread_self(), &policy_, &param_);
        sched_param rt{};
        rt.sched_priority = 10;
        granted_ = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &rt) == 0;
    }
    ~RealTimeThreads() {
        if (granted_) ::pthread_setschedparam(::pthread_self(), policy_, &param_);
    }
    bool granted() const { return granted_; }

private:
    int policy_ = SCHED_OTHER;
    sched_param param_{};
    bool granted_ = false;
};

double deviceDelayMs(pj_pool_factory* pf) {
    Loopback loop;
    const auto delays = burstDelaysThroughDevice(&loopCapture, &loopPlay, &loop, 1, pf);
    return delays.front();
}

void BM_DeviceLatencyRealTime(benchmark::State& state) {
    RealTimeThreads rt;
    double ms = 0;
    for (auto _ : state) {
        Pj pj;
        ms = deviceDelayMs(&pj.cp.factory);
    }
    state.counters["added_ms"] = ms;
    state.counters["real_time_threads"] = rt.granted();
}
BENCHMARK(BM_DeviceLatencyRealTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// A transport that hands every RTP packet sent straight back to the stream's
// receive path: the network adds nothing, so what remains is the port's share
// (the jitter buffer's) and the device's.
struct LoopTransport {
    pjmedia_transport base;
    void (*rtpCb2)(pjmedia_tp_cb_param*) = nullptr;
    void* userData = nullptr;
    pj_sockaddr from;
};
pj_status_t loopSendRtp(pjmedia_transport* tp, const void* pkt, pj_size_t size) {
    auto* t = reinterpret_cast<LoopTransport*>(tp);
    if (!t->rtpCb2) return PJ_SUCCESS;
    pjmedia_tp_cb_param p{};
    p.user_data = t->userData;
    p.pkt = const_cast<void*>(pkt);
    p.size = static_cast<pj_ssize_t>(size);
    p.src_addr = &t->from;
    t->rtpCb2(&p);
    return PJ_SUCCESS;
}
pj_status_t loopAttach2(pjmedia_transport* tp, pjmedia_transport_attach_param* p) {
    auto* t = reinterpret_cast<LoopTransport*>(tp);
    t->rtpCb2 = p->rtp_cb2;
    t->userData = p->user_data;
    return PJ_SUCCESS;
}
void loopDetach(pjmedia_transport* tp, void*) { reinterpret_cast<LoopTransport*>(tp)->rtpCb2 = nullptr; }
pjmedia_transport_op gLoopOp = {&sinkInfo, nullptr, &loopDetach, &loopSendRtp, &sinkSend, &sinkSend2, nullptr, nullptr,
                                nullptr,   nullptr, nullptr,     &sinkDestroy, &loopAttach2};

pj_status_t callCapture(void* user, pjmedia_frame* f) {
    return pjmedia_port_put_frame(static_cast<pjmedia_port*>(user), f);
}
pj_status_t callPlay(void* user, pjmedia_frame* f) {
    const pj_size_t size = f->size;
    const pj_status_t status = pjmedia_port_get_frame(static_cast<pjmedia_port*>(user), f);
    if (status != PJ_SUCCESS || f->type != PJMEDIA_FRAME_TYPE_AUDIO) pj_bzero(f->buf, size);
    f->size = size;
    return PJ_SUCCESS;
}

// A call's stream over the loop transport, with our port in front of it and
// the jitter buffer as calls set it up.
struct CallRig {
    CallRig(pj_pool_factory* pf, const char* codecId) {
        pjmedia_endpt_create2(pf, nullptr, 0, &endpt);
        pjmedia_codec_g711_init(endpt);
        pjmedia_codec_sable_init(endpt, PJMEDIA_SABLE_NO_16000 | PJMEDIA_SABLE_NO_32000, 4, -1);
        pool = pj_pool_create(pf, "latency", 4096, 4096, nullptr);
        pjmedia_event_mgr_create(pool, 0, &events);
        pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(endpt);
        pj_str_t id = pj_str(const_cast<char*>(codecId));
        unsigned count = 1;
        const pjmedia_codec_info* ci = nullptr;
        if (pjmedia_codec_mgr_find_codecs_by_id(mgr, &id, &count, &ci, nullptr) != PJ_SUCCESS || count == 0) return;
        pjmedia_codec_mgr_get_default_param(mgr, ci, &param);
        param.setting.vad = 0;  // the softphone's default: no voice-activity detection

        pjmedia_stream_info si{};
        si.type = PJMEDIA_TYPE_AUDIO;
        si.proto = PJMEDIA_TP_PROTO_RTP_AVP;
        si.dir = PJMEDIA_DIR_ENCODING_DECODING;
        pj_sockaddr_init(pj_AF_INET(), &si.rem_addr, nullptr, 4000);
        pj_sockaddr_init(pj_AF_INET(), &si.rem_rtcp, nullptr, 4001);
        si.fmt = *ci;
        si.param = &param;
        si.tx_pt = si.rx_pt = ci->pt;
        si.tx_event_pt = si.rx_event_pt = -1;
        si.ssrc = 0x5a52;
        si.jb_init = si.jb_min_pre = si.jb_max_pre = si.jb_max = -1;
        si.jb_discard_algo = PJMEDIA_JB_DISCARD_PROGRESSIVE;  // the stack's default
        pjsua_on_stream_precreate_param pre{};
        pre.stream_info.type = PJMEDIA_TYPE_AUDIO;
        pre.stream_info.info.aud = si;
        on_stream_precreate(0, &pre);
        si = pre.stream_info.info.aud;

        tp.base.op = &gLoopOp;
        pj_sockaddr_init(pj_AF_INET(), &tp.from, nullptr, 4000);
        if (pjmedia_stream_create(endpt, pool, &si, &tp.base, nullptr, &stream) != PJ_SUCCESS) return;
        if (pjmedia_stream_start(stream) != PJ_SUCCESS) return;
        pv_stream_port_create(stream, &port);
    }
    ~CallRig() {
        if (port) pjmedia_port_destroy(port);
        if (stream) pjmedia_stream_destroy(stream);
        if (events) pjmedia_event_mgr_destroy(events);
        if (pool) pj_pool_release(pool);
        pjmedia_codec_sable_deinit();
        if (endpt) pjmedia_endpt_destroy(endpt);
    }
    pjmedia_jb_state bufferState() const {
        pjmedia_jb_state st{};
        pjmedia_jbuf_get_state(reinterpret_cast<pjmedia_stream_common*>(stream)->jb, &st);
        return st;
    }

    pjmedia_endpt* endpt = nullptr;
    pj_pool_t* pool = nullptr;
    pjmedia_event_mgr* events = nullptr;
    pjmedia_codec_param param{};
    LoopTransport tp{};
    pjmedia_stream* stream = nullptr;
    pjmedia_port* port = nullptr;
};

// The conference bridge between the sound device and the call's port, as
// the SIP stack sets it up for a call: the device's capture goes into the
// bridge's delay buffer, and each playback clock tick reads the call's port
// and writes to it.
struct BridgeRig {
    BridgeRig(pj_pool_t* pool, pjmedia_port* call) {
        pjmedia_conf_param p;
        pjmedia_conf_param_default(&p);
        p.max_slots = 4;
        p.sampling_rate = kRate;
        p.channel_count = 1;
        p.samples_per_frame = kFrame;
        p.bits_per_sample = 16;
        p.options = PJMEDIA_CONF_NO_DEVICE | PJMEDIA_CONF_SMALL_FILTER;
        if (pjmedia_conf_create2(pool, &p, &conf) != PJ_SUCCESS) return;
        unsigned slot = 0;
        if (pjmedia_conf_add_port(conf, pool, call, nullptr, &slot) != PJ_SUCCESS ||
            pjmedia_conf_connect_port(conf, 0, slot, 0) != PJ_SUCCESS ||
            pjmedia_conf_connect_port(conf, slot, 0, 0) != PJ_SUCCESS)
            return;
        master = pjmedia_conf_get_master_port(conf);
    }
    ~BridgeRig() {
        if (conf) pjmedia_conf_destroy(conf);
    }
    pjmedia_conf* conf = nullptr;
    pjmedia_port* master = nullptr;
};

// A port that gives back, on each get, the frame last put: in the call's
// place, what the bridge alone adds.
struct EchoPort {
    pjmedia_port base{};
    pj_int16_t last[kFrame] = {};
};
pj_status_t echoPut(pjmedia_port* port, pjmedia_frame* f) {
    auto* e = reinterpret_cast<EchoPort*>(port);
    if (f->type == PJMEDIA_FRAME_TYPE_AUDIO) pjmedia_copy_samples(e->last, static_cast<pj_int16_t*>(f->buf), kFrame);
    return PJ_SUCCESS;
}
pj_status_t echoGet(pjmedia_port* port, pjmedia_frame* f) {
    auto* e = reinterpret_cast<EchoPort*>(port);
    pjmedia_copy_samples(static_cast<pj_int16_t*>(f->buf), e->last, kFrame);
    f->type = PJMEDIA_FRAME_TYPE_AUDIO;
    f->size = kFrame * sizeof(pj_int16_t);
    return PJ_SUCCESS;
}

// The bridge reads every port before it writes to any, so a sound looped
// through it waits a clock tick (20 ms); its delay buffer adds its own.
void BM_BridgeLatencyRealTime(benchmark::State& state) {
    RealTimeThreads rt;
    double ms = 0;
    for (auto _ : state) {
        Pj pj;
        pj_pool_t* pool = pj_pool_create(&pj.cp.factory, "bridge", 4096, 4096, nullptr);
        EchoPort echo;
        pj_str_t name = pj_str(const_cast<char*>("echo"));
        pjmedia_port_info_init(&echo.base.info, &name, PJMEDIA_SIG_CLASS_PORT_AUD('P', 'E'), kRate, 1, 16, kFrame);
        echo.base.put_frame = &echoPut;
        echo.base.get_frame = &echoGet;
        {
            BridgeRig bridge(pool, &echo.base);
            if (!bridge.master) {
                state.SkipWithError("conference bridge not made");
                pj_pool_release(pool);
                break;
            }
            ms = burstDelaysThroughDevice(&callCapture, &callPlay, bridge.master, 3, &pj.cp.factory).back();
        }
        pj_pool_release(pool);
    }
    state.counters["added_ms"] = ms;
    state.counters["real_time_threads"] = rt.granted();
}
BENCHMARK(BM_BridgeLatencyRealTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// Mouth to ear through the device and a call's port (no network delay; the
// codec's own delay included, about 5 ms for SABLE here), the device's
// callbacks at the call's port itself or, as in a call, at the conference
// bridge in front of it. The first burst meets the jitter buffer's initial
// prefetch; the last bursts what it keeps once its progressive discard has
// brought it down to the burst level it measures. Goal: under 40 ms.
void BM_CallLatencyRealTime(benchmark::State& state, const char* codecId, bool throughBridge) {
    constexpr unsigned kBursts = 10;
    RealTimeThreads rt;
    for (auto _ : state) {
        Pj pj;
        const double device = deviceDelayMs(&pj.cp.factory);
        CallRig rig(&pj.cp.factory, codecId);
        if (!rig.port) {
            state.SkipWithError("call stream not made");
            break;
        }
        std::optional<BridgeRig> bridge;
        if (throughBridge) bridge.emplace(rig.pool, rig.port);
        pjmedia_port* devicePort = bridge ? bridge->master : rig.port;
        if (!devicePort) {
            state.SkipWithError("conference bridge not made");
            break;
        }
        auto delays = burstDelaysThroughDevice(&callCapture, &callPlay, devicePort, kBursts, &pj.cp.factory);
        const char* path = throughBridge ? " through the bridge" : "";
        std::printf("%s%s mouth to ear per burst (ms):", codecId, path);
        for (double d : delays) std::printf(" %.1f", d);
        std::printf("\n");
        const double first = delays.front();
        // The median of the last three: one late wake-up of a device thread
        // makes the buffer prefetch again.
        std::vector<double> last(delays.end() - 3, delays.end());
        std::sort(last.begin(), last.end());
        const double settled = last[1];
        state.counters["device_ms"] = device;
        state.counters["port_ms"] = settled - device;
        const pjmedia_jb_state jb = rig.bufferState();
        state.counters["jb_avg_ms"] = jb.avg_delay;
        std::printf("%s%s jitter buffer: %u frames, prefetch %u (min %u), burst %u, min delay %u, discarded %u, "
                    "empty %u\n",
                    codecId, path, jb.size, jb.prefetch, jb.min_prefetch,
                    jb.burst, jb.min_delay_set, jb.discard, jb.empty);
        state.counters["first_total_ms"] = first;
        state.counters["total_ms"] = settled;
    }
    state.counters["real_time_threads"] = rt.granted();
}
BENCHMARK_CAPTURE(BM_CallLatencyRealTime, PCMU, "PCMU/8000", false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallLatencyRealTime, SABLE, "SABLE/8000", false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallLatencyRealTime, PCMU_bridge, "PCMU/8000", true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallLatencyRealTime, SABLE_bridge, "SABLE/8000", true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
