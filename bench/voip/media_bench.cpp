// The media path's cost per 20 ms frame at 8 kHz, as a fraction of real time
// on one core: the echo chain (filter, gain control, noise suppression,
// mobile echo canceller) and the loss-feedback transport's send and receive
// paths. Goal: the capture path under 5 % of one core. Then the latency the
// sound device adds between capture and playback on the WAV back end at
// real-time pacing (goal, with the port: under 40 ms).
#include <benchmark/benchmark.h>
#include <pjlib.h>
#include <pjmedia.h>
#include <pjmedia-audiodev/audiodev.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio_unit.h"
#include "platform/audio/wav_file.h"
#include "voip/audio_device.h"
#include "voip/echo_control.h"
#include "voip/loss_feedback_transport.h"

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

// Captured frames played straight back: a click in the input file shows up
// in the output file after the device's own delay.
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

void BM_DeviceLatencyRealTime(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("pv_latency_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    pv::WavAudio in;
    in.samples.assign(kRate, 0);
    const std::size_t click = kRate / 2;
    for (std::size_t i = click; i < click + 40; ++i) in.samples[i] = 20000;
    pv::writeWavFile((dir / "in.wav").string(), in);
    double ms = 0;
    for (auto _ : state) {
        Pj pj;
        pjmedia_aud_subsys_init(&pj.cp.factory);
        pjmedia_aud_register_factory(&pjmedia_coreaudio_factory);
        pv::audio::useFileBackend({(dir / "in.wav").string(), (dir / "out.wav").string(), true, 160});
        Loopback loop;
        pjmedia_aud_param p;
        pjmedia_aud_dev_default_param(0, &p);
        pjmedia_aud_stream* s = nullptr;
        pjmedia_aud_stream_create(&p, &loopCapture, &loopPlay, &loop, &s);
        pjmedia_aud_stream_start(s);
        while (pv::audio_device::stats().framesPlayed < 50) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pjmedia_aud_stream_stop(s);
        pjmedia_aud_stream_destroy(s);
        pjmedia_aud_subsys_shutdown();
        pv::audio_device::resetStats();
        const auto out = pv::readWavFile((dir / "out.wav").string());
        std::size_t at = 0;
        if (out.audio)
            while (at < out.audio->samples.size() && out.audio->samples[at] < 10000) ++at;
        ms = (static_cast<double>(at) - static_cast<double>(click)) * 1000.0 / kRate;
    }
    state.counters["added_ms"] = ms;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DeviceLatencyRealTime)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
