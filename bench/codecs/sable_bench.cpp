// SABLE against GSM 06.10 on the same held-out 8 kHz speech.
//
//   sable_bench                 Google Benchmark timings, then a summary:
//                               x real time of each coder on one core and
//                               the ratios, and segmental SNR / LPC
//                               spectral distortion side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <gsm.h>
}

#include "codecs/sable/sable.h"
#include "platform/audio/wav_file.h"
#include "speech_quality/speech_quality.h"

namespace {

constexpr int kRate = 8000;
constexpr int kFrame = 160;
constexpr int kAdapterBitRate = 12000;  // what the call adapter asks for at 8 kHz

// Reads the fixture once, on first call, and keeps it for the program's life, so every benchmark
// and the summary code the same samples. If the reader returns no audio, this throws with the
// reader's error text.
const std::vector<std::int16_t>& speech() {
    static const std::vector<std::int16_t> pcm = [] {
        auto r = pv::readWavFile(std::string(PV_SABLE_FIXTURES) + "/speech_kal_8k.wav");
        if (!r.audio) throw std::runtime_error(r.error);
        return r.audio->samples;
    }();
    return pcm;
}

// Holds one SABLE encoder and one decoder, each in a byte buffer of the size the library reports,
// plus the encoder control block that every encode call is handed.
struct Sable {
    std::vector<std::uint8_t> enc, dec;
    SBL_EncoderControl ctrl{};
    Sable(int bitRate) {
        std::int32_t n = 0;
        SBL_SDK_Get_Encoder_Size(&n);
        enc.resize(n);
        SBL_SDK_Get_Decoder_Size(&n);
        dec.resize(n);
        // Both states are initialised before the control fields are set, and the encoder's init is
        // handed ctrl, so the values set below are the ones each encode call passes in.
        SBL_SDK_InitEncoder(enc.data(), &ctrl);
        SBL_SDK_InitDecoder(dec.data());
        ctrl.apiSampleRateHz = kRate;
        ctrl.maxInternalSampleRateHz = kRate;
        ctrl.packetSamples = kFrame;
        ctrl.targetBitRate = bitRate;
        ctrl.lossPercent = 5;
        ctrl.complexityMode = 0;
        ctrl.inBandFecEnabled = 1;
    }
    // Cuts the input into whole 160-sample frames and encodes each one as one packet. A tail
    // shorter than a frame is dropped, so 8050 samples give 50 packets.
    std::vector<std::vector<std::uint8_t>> encode(const std::vector<std::int16_t>& pcm) {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t pos = 0; pos + kFrame <= pcm.size(); pos += kFrame) {
            std::uint8_t buf[2048];
            // n goes in as the buffer's capacity and is read back as the packet's length in bytes;
            // only that many bytes are copied out.
            std::int16_t n = sizeof(buf);
            SBL_SDK_Encode(enc.data(), &ctrl, pcm.data() + pos, kFrame, buf, &n);
            out.emplace_back(buf, buf + n);
        }
        return out;
    }
    // Decodes the packets in order through the one decoder state and appends however many samples
    // each call reports, so the output length follows the decoder rather than kFrame.
    std::vector<std::int16_t> decode(const std::vector<std::vector<std::uint8_t>>& packets) {
        std::vector<std::int16_t> out;
        SBL_DecoderControl dc{};
        dc.apiSampleRateHz = kRate;
        for (const auto& p : packets) {
            std::int16_t frame[SBL_MAX_API_FRAME_SAMPLES];
            std::int16_t n = 0;
            SBL_SDK_Decode(dec.data(), &dc, 0, p.data(), static_cast<std::int32_t>(p.size()), frame, &n);
            out.insert(out.end(), frame, frame + n);
        }
        return out;
    }
};

// One GSM 06.10 state serves both directions; it is created with the object and destroyed with it.
struct Gsm {
    gsm handle = gsm_create();
    ~Gsm() { gsm_destroy(handle); }
    std::vector<std::vector<std::uint8_t>> encode(const std::vector<std::int16_t>& pcm) {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t pos = 0; pos + kFrame <= pcm.size(); pos += kFrame) {
            gsm_frame frame;
            // The const_casts only satisfy the library's non-const parameters; the input samples
            // are only read.
            gsm_encode(handle, const_cast<gsm_signal*>(pcm.data() + pos), frame);
            // Each packet is one whole gsm_frame, which is 33 bytes for 160 samples.
            out.emplace_back(frame, frame + sizeof(frame));
        }
        return out;
    }
    std::vector<std::int16_t> decode(const std::vector<std::vector<std::uint8_t>>& packets) {
        std::vector<std::int16_t> out;
        for (const auto& p : packets) {
            gsm_signal pcm[kFrame];
            // Each packet is taken as a whole gsm_frame and always yields kFrame samples.
            gsm_decode(handle, const_cast<gsm_byte*>(p.data()), pcm);
            out.insert(out.end(), pcm, pcm + kFrame);
        }
        return out;
    }
};

// Counts only the whole frames the coders encode: 80,100 samples make 500 frames, which is 80,000
// samples, or 10.0 s.
double audioSeconds() { return double(speech().size() / kFrame * kFrame) / kRate; }

void BM_SableEncode(benchmark::State& state) {
    // A fresh encoder is built each iteration, so its setup is timed along with the encoding and
    // every pass starts from the same state.
    for (auto _ : state) {
        Sable s(kAdapterBitRate);
        benchmark::DoNotOptimize(s.encode(speech()));
    }
    // The audio length is multiplied by the iteration count and divided by the elapsed time, which
    // gives seconds of speech coded per second.
    state.counters["x_real_time"] = benchmark::Counter(audioSeconds(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SableEncode)->Unit(benchmark::kMillisecond);

void BM_SableDecode(benchmark::State& state) {
    // The packets are made once, outside the timed loop. Each iteration decodes them with a fresh
    // decoder, so every pass starts alike.
    Sable s(kAdapterBitRate);
    const auto packets = s.encode(speech());
    for (auto _ : state) {
        Sable d(kAdapterBitRate);
        benchmark::DoNotOptimize(d.decode(packets));
    }
    state.counters["x_real_time"] = benchmark::Counter(audioSeconds(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SableDecode)->Unit(benchmark::kMillisecond);

void BM_GsmEncode(benchmark::State& state) {
    for (auto _ : state) {
        Gsm g;
        benchmark::DoNotOptimize(g.encode(speech()));
    }
    state.counters["x_real_time"] = benchmark::Counter(audioSeconds(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GsmEncode)->Unit(benchmark::kMillisecond);

void BM_GsmDecode(benchmark::State& state) {
    Gsm g;
    const auto packets = g.encode(speech());
    for (auto _ : state) {
        Gsm d;
        benchmark::DoNotOptimize(d.decode(packets));
    }
    state.counters["x_real_time"] = benchmark::Counter(audioSeconds(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GsmDecode)->Unit(benchmark::kMillisecond);

// Times of real time on one core, from CPU time over repeated runs.
template <typename F> double timesRealTime(F&& run) {
    // Runs at least once and repeats until one second of process CPU time has passed, then divides
    // the audio coded by the CPU time measured. For example, 50 runs over 10.0 s of speech in 1.0
    // s give 500 x.
    const std::clock_t start = std::clock();
    int runs = 0;
    do {
        run();
        runs++;
    } while (std::clock() - start < CLOCKS_PER_SEC);
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    return runs * audioSeconds() / cpu;
}

double kbps(const std::vector<std::vector<std::uint8_t>>& packets) {
    std::size_t bytes = 0;
    for (const auto& p : packets) bytes += p.size();
    // Every packet spans 20 ms, which is 160 samples at 8 kHz. For example, 500 GSM packets of 33
    // bytes are 132,000 bits over 10 s, or 13.2 kbit/s.
    return bytes * 8.0 / (packets.size() * 0.02) / 1000.0;
}

void printSummary() {
    const auto& ref = speech();
    // Packets for the decode timings are made once here, so only decoding is timed. Each timed run
    // builds its own coder state, as the benchmarks do.
    Sable s0(kAdapterBitRate);
    const auto sablePackets = s0.encode(ref);
    Gsm g0;
    const auto gsmPackets = g0.encode(ref);
    const double sEnc = timesRealTime([&] { Sable s(kAdapterBitRate); s.encode(ref); });
    const double sDec = timesRealTime([&] { Sable s(kAdapterBitRate); s.decode(sablePackets); });
    const double gEnc = timesRealTime([&] { Gsm g; g.encode(ref); });
    const double gDec = timesRealTime([&] { Gsm g; g.decode(gsmPackets); });
    std::printf("\nSpeed on %.1f s of held-out 8 kHz speech (x real time, one core):\n", audioSeconds());
    std::printf("  SABLE encode (complexity 0, %d bit/s): %8.0f x   (goal >= 100 x)\n", kAdapterBitRate, sEnc);
    std::printf("  SABLE decode:                           %8.0f x   (goal >= 500 x)\n", sDec);
    std::printf("  GSM 06.10 encode:                       %8.0f x\n", gEnc);
    std::printf("  GSM 06.10 decode:                       %8.0f x\n", gDec);
    std::printf("  ratio SABLE/GSM: encode %.2f, decode %.2f\n", sEnc / gEnc, sDec / gDec);

    std::printf("\nQuality on the same speech (segmental SNR, LPC spectral distortion):\n");
    {
        Gsm g;
        const auto out = g.decode(g.encode(ref));
        const int d = pv::speech_quality::bestDelay(ref, out, 80);
        const auto q = pv::speech_quality::compare(ref, out, d, pv::speech_quality::sableFraming(kRate));
        std::printf("  GSM 06.10     %5.2f kbit/s: segSNR %5.2f dB, LSD %4.2f dB\n", kbps(gsmPackets),
                    q.segmentalSnrDb, q.spectralDistortionDb);
    }
    // The quality rows use three bit rates, with in-band FEC turned off after construction. Since
    // ctrl is passed to each encode call, the change holds for this coder's whole encode.
    for (int rate : {8000, 10000, 12000}) {
        Sable s(rate);
        s.ctrl.inBandFecEnabled = 0;
        const auto packets = s.encode(ref);
        const auto out = s.decode(packets);
        // The delay from bestDelay and the same framing go to compare for both coders, so their
        // figures are taken alike.
        const int d = pv::speech_quality::bestDelay(ref, out, 80);
        const auto q = pv::speech_quality::compare(ref, out, d, pv::speech_quality::sableFraming(kRate));
        std::printf("  SABLE         %5.2f kbit/s: segSNR %5.2f dB, LSD %4.2f dB\n", kbps(packets),
                    q.segmentalSnrDb, q.spectralDistortionDb);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary runs after Google Benchmark's runs and its own timing loops, so it adds to the
    // run time whatever benchmark filter is given.
    printSummary();
    return 0;
}
