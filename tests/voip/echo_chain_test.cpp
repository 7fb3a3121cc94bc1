// The echo chain on a synthetic echo: far-end speech delayed and attenuated
// into the capture is cut by a measured ERLE, and near-end speech passes
// while both talk. Then the responses of its high-pass filter and of the
// playback's silence decimator.
#include <gtest/gtest.h>
#include <pjlib.h>

#include <algorithm>
#include <cmath>

#include "synthetic_speech.h"
#include "voip/compress_frame.h"
#include "voip/echo_control.h"
#include "voip/kestrel_hpf.h"

namespace pv::test {
namespace {

constexpr unsigned kRate = 8000, kFrame = 160;

class EchoChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
    }
    void TearDown() override {
        echo_.reset();
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }
    void make(unsigned options) {
        EchoControl::Params p;
        p.options = options;
        ASSERT_EQ(EchoControl::create(&cp_.factory, p, &echo_), PJ_SUCCESS);
    }
    // Runs far-end speech through the chain with its echo (and near-end speech
    // where given) in the capture; returns what the chain let through.
    std::vector<std::int16_t> run(const std::vector<std::int16_t>& far, const std::vector<std::int16_t>& captured) {
        std::vector<std::int16_t> out(captured.size());
        for (std::size_t f = 0; f + kFrame <= far.size(); f += kFrame) {
            echo_->playback(far.data() + f);
            std::copy(captured.begin() + f, captured.begin() + f + kFrame, out.begin() + f);
            echo_->capture(out.data() + f);
        }
        return out;
    }
    pj_caching_pool cp_;
    std::unique_ptr<EchoControl> echo_;
};

std::vector<std::int16_t> echoOf(const std::vector<std::int16_t>& far, std::size_t delay, double gain) {
    std::vector<std::int16_t> e(far.size(), 0);
    for (std::size_t i = delay; i < far.size(); ++i) e[i] = static_cast<std::int16_t>(far[i - delay] * gain);
    return e;
}

double db(double ratio) { return 10 * std::log10(ratio); }

TEST_F(EchoChain, CutsASyntheticEchoByAMeasuredErle) {
    make(0);
    EXPECT_STREQ(echo_->name(), "Kestrel Echo suppressor");
    const auto far = syntheticSpeech(kRate * 12, 130, 12000);
    const auto captured = echoOf(far, 240, 0.4);  // 30 ms, -8 dB
    const auto out = run(far, captured);
    // Converged: the last 6 seconds.
    const std::size_t from = kRate * 6, n = captured.size() - from;
    const double erle = db(energy(captured.data() + from, n) / std::max(1.0, energy(out.data() + from, n)));
    std::printf("ERLE %.1f dB\n", erle);
    EXPECT_GT(erle, 20.0);  // measured 31 to 35 dB
}

TEST_F(EchoChain, NearEndSpeechPassesDuringDoubleTalk) {
    make(0);
    const auto far = syntheticSpeech(kRate * 12, 130, 12000, kRate, 1);
    auto captured = echoOf(far, 240, 0.4);
    const auto near = syntheticSpeech(kRate * 12, 220, 8000, kRate, 7);
    // Both talk in the last 4 seconds.
    const std::size_t from = kRate * 8;
    for (std::size_t i = from; i < captured.size(); ++i)
        captured[i] = static_cast<std::int16_t>(std::clamp(captured[i] + near[i], -32767, 32767));
    const auto out = run(far, captured);
    const std::vector<std::int16_t> nearPart(near.begin() + from, near.end());
    const std::vector<std::int16_t> outPart(out.begin() + from, out.end());
    const double c = delayCompensatedCorrelation(nearPart, outPart, 80);
    const double kept = db(energy(outPart.data(), outPart.size()) / energy(nearPart.data(), nearPart.size()));
    std::printf("double talk: near-end correlation %.2f, level %.1f dB\n", c, kept);
    // Measured 0.31 to 0.37 and -1 to +3 dB: the gain control and noise suppression
    // reshape the voice, but it comes through at its level.
    EXPECT_GT(c, 0.2);
    EXPECT_GT(kept, -10.0);
}

TEST_F(EchoChain, OtherOptionsPickTheStackSuppressor) {
    make(2);
    EXPECT_STREQ(echo_->name(), "Echo suppressor");
    echo_.reset();
    make(4);
    EXPECT_STREQ(echo_->name(), "Kestrel Echo suppressor");
}

TEST_F(EchoChain, RefusesWideBandAndStereo) {
    EchoControl::Params p;
    p.clockRate = 32000;
    p.samplesPerFrame = 640;
    EXPECT_EQ(EchoControl::create(&cp_.factory, p, &echo_), PJ_EINVAL);
    p.clockRate = 8000;
    p.channels = 2;
    p.samplesPerFrame = 320;
    EXPECT_EQ(EchoControl::create(&cp_.factory, p, &echo_), PJ_EINVAL);
    EXPECT_FALSE(echo_);
}

std::vector<std::int16_t> tone(double hz, int rate, std::size_t n) {
    const double pi = std::acos(-1.0);
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * pi * hz * i / rate));
    return s;
}

TEST(KestrelHpf, SettlesAConstantInputToZero) {
    for (int rate : {8000, 16000}) {
        KestrelHpf* h = nullptr;
        KestrelHpf_Create(&h);
        KestrelHpf_Init(h, rate);
        std::vector<std::int16_t> s(4000, 5000);
        KestrelHpf_Process(h, s.data(), s.size());
        EXPECT_EQ(s.back(), 0) << rate;
        KestrelHpf_Free(h);
    }
}

// Each rate's coefficients put the corner near 100 Hz: rumble at 50 Hz loses
// more than 10 dB, 100 Hz less than 3 dB, and speech passes within 0.5 dB.
// (The other rate's set would move the corner an octave.)
TEST(KestrelHpf, CutsRumbleAndPassesSpeechAtEachRate) {
    struct Case {
        int rate;
        double hz, minDb, maxDb;
    };
    const Case cases[] = {{8000, 50, -60, -10},     {8000, 100, -3, 0},       {8000, 300, -0.5, 0.5},
                          {8000, 1000, -0.5, 0.5},  {8000, 3400, -0.5, 0.5},  {16000, 50, -60, -10},
                          {16000, 100, -3, 0},      {16000, 300, -0.5, 0.5},  {16000, 1000, -0.5, 0.5},
                          {16000, 7000, -0.5, 0.5}};
    for (const Case& c : cases) {
        const auto in = tone(c.hz, c.rate, c.rate);
        auto out = in;
        KestrelHpf* h = nullptr;
        KestrelHpf_Create(&h);
        KestrelHpf_Init(h, c.rate);
        KestrelHpf_Process(h, out.data(), out.size());
        KestrelHpf_Free(h);
        const std::size_t from = c.rate / 4, n = in.size() - from;  // past the filter's start
        const double gain = db(energy(out.data() + from, n) / energy(in.data() + from, n));
        EXPECT_GE(gain, c.minDb) << c.rate << " Hz rate, " << c.hz << " Hz tone";
        EXPECT_LE(gain, c.maxDb) << c.rate << " Hz rate, " << c.hz << " Hz tone";
    }
}

// 8000 Hz in, 4000 Hz out, ten 20 ms frames with the state carried over.
std::vector<std::int16_t> decimate(const std::vector<std::int16_t>& in) {
    std::int32_t state[8] = {};
    std::vector<std::int16_t> out(in.size() / 2);
    for (std::size_t f = 0; f + 160 <= in.size(); f += 160)
        compress_frame(out.data() + f / 2, in.data() + f, 160, state);
    return out;
}

// Share of the signal's energy in the tone at hz (a whole number of periods).
double toneShare(const std::int16_t* s, std::size_t n, double hz, int rate) {
    const double pi = std::acos(-1.0);
    double c = 0, q = 0;
    for (std::size_t i = 0; i < n; ++i) {
        c += s[i] * std::cos(2 * pi * hz * i / rate);
        q += s[i] * std::sin(2 * pi * hz * i / rate);
    }
    return 2 * (c * c + q * q) / n / energy(s, n);
}

// Tones below the new Nyquist frequency come out at their frequency and
// level; tones above it, which would fold back, are filtered away.
TEST(CompressFrame, HalvesTheRateKeepingLowTonesAndStoppingAliases) {
    for (double hz : {300.0, 1000.0, 1500.0}) {
        const auto in = tone(hz, 8000, 1920);
        const auto out = decimate(in);
        const double level = energy(out.data() + 160, 800) / (energy(in.data() + 320, 1600) / 2);
        EXPECT_NEAR(level, 1.0, 0.12) << hz;
        EXPECT_GT(toneShare(out.data() + 160, 800, hz, 4000), 0.99) << hz;
    }
    for (double hz : {3000.0, 3500.0}) {
        const auto in = tone(hz, 8000, 1920);
        const auto out = decimate(in);
        const double attenuation =
            db(std::max(1.0, energy(out.data() + 160, 800)) / (energy(in.data() + 320, 1600) / 2));
        EXPECT_LT(attenuation, -40) << hz;  // measured -78 dB at 3000 Hz
    }
}

}  // namespace
}  // namespace pv::test
