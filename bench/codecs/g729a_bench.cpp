// G.729A against GSM 06.10 (libgsm) on the same held-out speech: encode and
// decode speed in times real time on one core, and the quality of each
// (segmental SNR, LPC spectral distortion) side by side.
//
//   build/bench/bench/codecs/g729a_bench [audio.wav] [benchmark flags]
#include <benchmark/benchmark.h>
#include <gsm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a.h"
#include "platform/audio/wav_file.h"
#include "speech_quality/speech_quality.h"

namespace {

using Pcm = std::vector<std::int16_t>;
// Filled by main before any benchmark runs; every benchmark and the summary read it.
Pcm g_audio;

// One GSM 06.10 frame is 160 samples, 20 ms at 8 kHz, and encodes to 33 bytes.
constexpr int kGsmFrame = 160;
constexpr int kGsmBytes = 33;

// Encoder and decoder state live in byte buffers sized by the library and initialised once.
// Successive calls on one object therefore continue the same stream.
struct G729a {
    std::vector<std::uint8_t> enc = std::vector<std::uint8_t>(pv::g729a_enc_mem_size());
    std::vector<std::uint8_t> dec = std::vector<std::uint8_t>(pv::g729a_dec_mem_size());
    G729a() {
        pv::g729a_enc_init(enc.data());
        pv::g729a_dec_init(dec.data());
    }
    std::vector<std::uint8_t> encode(const Pcm& in) {
        std::vector<std::uint8_t> out;
        std::uint8_t frame[pv::kG729aFrameBytes];
        // Frames of 80 samples, 10 ms at 8 kHz. A tail shorter than a frame is dropped: 8050
        // samples give 100 frames, and 50 samples are left out.
        for (std::size_t at = 0; at + 80 <= in.size(); at += 80) {
            pv::g729a_enc_process(enc.data(), &in[at], frame);
            out.insert(out.end(), frame, frame + sizeof frame);
        }
        return out;
    }
    Pcm decode(const std::vector<std::uint8_t>& bits) {
        // Each 10 bytes decode to 80 samples: 1000 bytes give 100 frames, 8000 samples.
        Pcm out(bits.size() / 10 * 80);
        for (std::size_t f = 0; f * 10 < bits.size(); ++f) pv::g729a_dec_process(dec.data(), &bits[f * 10], &out[f * 80], 0);
        return out;
    }
};

// Separate libgsm handles for encoding and decoding, so each keeps its own state; both are
// destroyed with the object.
struct Gsm {
    gsm enc = gsm_create(), dec = gsm_create();
    ~Gsm() {
        gsm_destroy(enc);
        gsm_destroy(dec);
    }
    std::vector<std::uint8_t> encode(const Pcm& in) {
        std::vector<std::uint8_t> out;
        gsm_frame frame;
        Pcm block(kGsmFrame);
        for (std::size_t at = 0; at + kGsmFrame <= in.size(); at += kGsmFrame) {
            // gsm_encode takes a non-const sample pointer, so each frame is copied into a scratch
            // block first. kGsmFrame * 2 is the byte size of 160 16-bit samples.
            std::memcpy(block.data(), &in[at], kGsmFrame * 2);
            gsm_encode(enc, block.data(), frame);
            out.insert(out.end(), frame, frame + kGsmBytes);
        }
        return out;
    }
    // Taken by value because gsm_decode takes a non-const byte pointer.
    Pcm decode(std::vector<std::uint8_t> bits) {
        Pcm out(bits.size() / kGsmBytes * kGsmFrame);
        for (std::size_t f = 0; f * kGsmBytes < bits.size(); ++f) gsm_decode(dec, &bits[f * kGsmBytes], &out[f * kGsmFrame]);
        return out;
    }
};

template <class Codec>
void encode_bench(benchmark::State& state) {
    // One codec is reused across iterations, so its state carries on as in a long call.
    Codec c;
    for (auto _ : state) benchmark::DoNotOptimize(c.encode(g_audio));
    // Seconds of audio per pass (samples / 8000) times passes, divided by the measured time, gives
    // times real time. For example, 10 s of audio encoded 50 times in 1 s is 500x.
    state.counters["x_real_time"] =
        benchmark::Counter(double(g_audio.size()) / 8000.0 * state.iterations(), benchmark::Counter::kIsRate);
}

template <class Codec>
void decode_bench(benchmark::State& state) {
    Codec c;
    // Encoding uses its own codec object, so the decoder being timed starts from fresh state.
    const auto bits = Codec().encode(g_audio);
    for (auto _ : state) benchmark::DoNotOptimize(c.decode(bits));
    state.counters["x_real_time"] =
        benchmark::Counter(double(g_audio.size()) / 8000.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// MeasureProcessCPUTime counts CPU time of every thread in the process.
BENCHMARK(encode_bench<G729a>)->Name("G729a/encode")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(encode_bench<Gsm>)->Name("GSM0610/encode")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(decode_bench<G729a>)->Name("G729a/decode")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(decode_bench<Gsm>)->Name("GSM0610/decode")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Times real time of one pass, on process CPU time, best of five.
template <class F>
double times_real_time(F&& f) {
    // Keeps the best of five passes. A pass so fast that clock() shows no ticks is skipped; if
    // every pass is, the result is 0. For example, 30 s of audio in 0.1 s of CPU gives 300.
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const std::clock_t start = std::clock();
        f();
        const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
        if (cpu > 0) best = std::max(best, g_audio.size() / 8000.0 / cpu);
    }
    return best;
}

// The input through G.729A's own high-pass filters (140 Hz in, 100 Hz out),
// the reference for its coding error alone.
Pcm through_codec_filters(const Pcm& in) {
    // Zero-initialised filter states. mid holds the input after the pre-filter, out after the
    // post-filter.
    pv::g729a::pre_process_state pre{};
    pv::g729a::post_process_state post{};
    Pcm mid(in.size()), out(in.size());
    pv::g729a::Pre_Process(&pre, in.data(), mid.data(), static_cast<int>(in.size()));
    pv::g729a::Post_Process(&post, mid.data(), out.data(), static_cast<int>(in.size()));
    return out;
}

void summary() {
    // Each step builds a new codec, so every encode and decode here starts from fresh state.
    const auto g729_bits = G729a().encode(g_audio);
    const auto gsm_bits = Gsm().encode(g_audio);
    const auto decoded = G729a().decode(g729_bits);
    namespace quality = pv::speech_quality;
    const auto q729 = quality::compare(g_audio, decoded, 40, quality::kG729aFraming);
    const auto q729f = quality::compare(through_codec_filters(g_audio), decoded, 40, quality::kG729aFraming);
    const auto qgsm = quality::compare(g_audio, Gsm().decode(gsm_bits), 0, quality::kG729aFraming);
    // Each timed pass constructs its codec inside the lambda, so setup is counted here, unlike in
    // the benchmarks above.
    const double e729 = times_real_time([] { benchmark::DoNotOptimize(G729a().encode(g_audio)); });
    const double egsm = times_real_time([] { benchmark::DoNotOptimize(Gsm().encode(g_audio)); });
    const double d729 = times_real_time([&] { benchmark::DoNotOptimize(G729a().decode(g729_bits)); });
    const double dgsm = times_real_time([&] { benchmark::DoNotOptimize(Gsm().decode(gsm_bits)); });
    std::printf("\n%.1f s of held-out speech\n", g_audio.size() / 8000.0);
    std::printf("%-10s %8s %14s %18s %12s %12s\n", "codec", "kbit/s", "segSNR (dB)", "LPC SD (dB)", "encode xRT",
                "decode xRT");
    std::printf("%-10s %8.1f %14.2f %18.2f %12.0f %12.0f\n", "G.729A", 8.0, q729.segmentalSnrDb,
                q729.spectralDistortionDb, e729, d729);
    std::printf("%-10s %8s %14.2f %18.2f   (against the input through G.729A's own high-pass filters)\n", "G.729A", "",
                q729f.segmentalSnrDb, q729f.spectralDistortionDb);
    std::printf("%-10s %8.1f %14.2f %18.2f %12.0f %12.0f\n", "GSM 06.10", 13.2, qgsm.segmentalSnrDb,
                qgsm.spectralDistortionDb, egsm, dgsm);
    // Ratios of G.729A's times real time to GSM's; above 1 means G.729A is faster.
    std::printf("G.729A / GSM speed: encode %.2f, decode %.2f (goals: encode >= 200x, decode >= 1000x real time)\n",
                e729 / egsm, d729 / dgsm);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = PV_CODEC_BENCH_AUDIO;
    // An optional first argument not starting with '-' is taken as the WAV path. Shifting argv
    // down one removes it before benchmark::Initialize sees the flags: "bench a.wav
    // --benchmark_filter=x" becomes "bench --benchmark_filter=x", with argc 2.
    if (argc > 1 && argv[1][0] != '-') {
        path = argv[1];
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    const auto wav = pv::readWavFile(path);
    // Only 8 kHz mono is accepted, because every real-time figure divides the sample count by
    // 8000, and both codecs take one channel.
    if (!wav.audio || wav.audio->sampleRate != 8000 || wav.audio->channels != 1) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), wav.audio ? "not 8 kHz mono" : wav.error.c_str());
        return 1;
    }
    g_audio = wav.audio->samples;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    summary();
    benchmark::Shutdown();
    return 0;
}
