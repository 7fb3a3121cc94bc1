/*
 * Checks the Sable voice-activity detector on generated scenes. scene builds seconds of noise
 * followed by syllables over the same noise, and labels each 20 ms frame from the clean signal.
 * runVad feeds the mixed PCM frame by frame through one detector state. summarise averages
 * activity over the last second of noise, over voiced frames and over pauses. The tests bound
 * those means across rates, noise colours and SNRs, check that band quality rises with SNR, and
 * probe digital silence, settled noise levels and full-scale input.
 */
#include "codecs/sable/vad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "codecs/sable/speech_like.h"

namespace {

using namespace sable_test;

// One frame's detector outputs, kept in their Q formats.
struct FrameResult {
    int32_t activityQ8;
    int32_t snrQ7;
    int32_t quality[4];
    int32_t tilt;
};

// A single state carries over all frames. A trailing partial frame is not fed.
std::vector<FrameResult> runVad(const std::vector<int16_t>& pcm, int frameLength) {
    SBL_VAD_state state;
    EXPECT_EQ(SBL_VAD_Init(&state), 0);
    std::vector<FrameResult> out;
    for (size_t pos = 0; pos + static_cast<size_t>(frameLength) <= pcm.size();
         pos += static_cast<size_t>(frameLength)) {
        FrameResult r{};
        EXPECT_EQ(SBL_VAD_GetSA_Q8(&state, &r.activityQ8, &r.snrQ7, r.quality, &r.tilt, &pcm[pos],
                                   frameLength),
                  0);
        out.push_back(r);
    }
    return out;
}

struct Scene {
    std::vector<int16_t> pcm;
    std::vector<int> label;  // per frame: 1 voiced, 0 pause or noise only, -1 in between
    // Index of the first frame that can hold speech, noiseCount / frame rounded down.
    size_t speechStartFrame;
};

// Noise alone for noiseSeconds, then syllables over the same noise.
Scene scene(int rateHz, double noiseSeconds, double speechSeconds, double speechRms,
            double noiseRms, bool pink) {
    const int frame = rateHz / 50;
    const auto noiseCount = static_cast<size_t>(noiseSeconds * rateHz);
    // Fixed seed 3. The RMS target covers the pauses too.
    const auto speech = scaledTo(voicedSyllables(rateHz, speechSeconds, 3), speechRms);
    std::vector<double> clean(noiseCount, 0.0);
    clean.insert(clean.end(), speech.begin(), speech.end());
    const auto noise =
        pink ? pinkNoise(clean.size(), noiseRms, 9) : whiteNoise(clean.size(), noiseRms, 9);
    Scene s;
    s.pcm = toPcm(mix(clean, noise));
    s.speechStartFrame = noiseCount / static_cast<size_t>(frame);
    // Only whole frames get a label.
    for (size_t f = 0; f + 1 <= clean.size() / static_cast<size_t>(frame); ++f) {
        double e = 0;
        for (size_t i = f * frame; i < (f + 1) * frame; ++i) e += clean[i] * clean[i];
        const double rms = std::sqrt(e / frame);
        // A frame counts as voiced when its clean RMS exceeds 0.7·speechRms. Exactly zero, as in
        // pauses and the leading noise, gives 0. Syllable edges in between get -1 and are ignored.
        s.label.push_back(rms > speechRms * 0.7 ? 1 : (rms == 0 ? 0 : -1));
    }
    return s;
}

struct Summary {
    double noiseOnly;  // mean activity over the last second of noise alone
    double voiced;     // mean activity over voiced frames
    double pauses;     // mean activity over pauses between syllables
    double voicedQuality0;
};

Summary summarise(const Scene& s, const std::vector<FrameResult>& r) {
    Summary sum{};
    double n1 = 0, n2 = 0, n3 = 0;
    for (size_t f = 0; f < r.size() && f < s.label.size(); ++f) {
        if (f < s.speechStartFrame) {
            // Keeps the last 50 frames, 1 s, before speech. With 4 s of noise, speechStartFrame is
            // 200 and frames 150–199 count.
            if (f + 50 >= s.speechStartFrame) {
                sum.noiseOnly += r[f].activityQ8;
                n1++;
            }
        } else if (s.label[f] == 1) {
            sum.voiced += r[f].activityQ8;
            sum.voicedQuality0 += r[f].quality[0];
            n2++;
        } else if (s.label[f] == 0) {
            sum.pauses += r[f].activityQ8;
            n3++;
        }
    }
    sum.noiseOnly /= n1;
    sum.voiced /= n2;
    sum.pauses /= n3;
    sum.voicedQuality0 /= n2;
    return sum;
}

// Mean activity (Q8) measured when these bounds were set, over the cases
// below: noise alone 8-18, voiced frames 245-255, pauses 3-10.
TEST(SableVad, TellsSyllablesFromNoiseAtEveryRate) {
    for (int rate : {8000, 12000, 16000, 24000}) {
        for (bool pink : {false, true}) {
            for (double snrDb : {20.0, 10.0}) {
                SCOPED_TRACE(std::to_string(rate) + (pink ? " pink " : " white ") +
                             std::to_string(snrDb) + " dB");
                const double noiseRms = 300;
                // Speech RMS is 300·10^(snr/20), that is 3000 at 20 dB and about 949 at 10 dB.
                const Scene s =
                    scene(rate, 4, 6, noiseRms * std::pow(10, snrDb / 20), noiseRms, pink);
                // Frames of rate/50 samples: 160, 240, 320 and 480.
                const Summary m = summarise(s, runVad(s.pcm, rate / 50));
                EXPECT_LT(m.noiseOnly, 40);
                EXPECT_GT(m.voiced, 220);
                EXPECT_LT(m.pauses, 30);
            }
        }
    }
}

TEST(SableVad, BandQualityFollowsTheSnr) {
    const double noiseRms = 300;
    double previous = 0;
    // At 0 dB speech and noise RMS are both 300. Each SNR must give a strictly higher voiced
    // quality than the one before.
    for (double snrDb : {0.0, 10.0, 20.0, 30.0}) {
        const Scene s = scene(16000, 4, 6, noiseRms * std::pow(10, snrDb / 20), noiseRms, false);
        const Summary m = summarise(s, runVad(s.pcm, 320));
        EXPECT_GT(m.voicedQuality0, previous) << snrDb << " dB";
        previous = m.voicedQuality0;
    }
}

TEST(SableVad, DigitalSilence) {
    // Zero band energies: ratios of 1, SNR 0, the sigmoid at −128 halved, no tilt.
    const std::vector<int16_t> zeros(480, 0);
    for (int frame : {160, 240, 320, 480}) {
        SBL_VAD_state state;
        SBL_VAD_Init(&state);
        for (int k = 0; k < 10; ++k) {
            FrameResult r{};
            SBL_VAD_GetSA_Q8(&state, &r.activityQ8, &r.snrQ7, r.quality, &r.tilt, zeros.data(),
                             frame);
            EXPECT_EQ(r.snrQ7, 0);
            EXPECT_EQ(r.tilt, 0);
            // The expected value evaluates to 2 on every one of the ten frames.
            EXPECT_EQ(r.activityQ8, (589 >> 1) >> 7) << "frame " << k;
        }
    }
}

TEST(SableVad, NoiseLevelsSettleOnAStationaryNoise) {
    // After a while the tracked level of each band is its energy per frame.
    const auto pcm = toPcm(whiteNoise(16000 * 30, 1000, 4));
    SBL_VAD_state state;
    SBL_VAD_Init(&state);
    for (size_t pos = 0; pos + 320 <= pcm.size(); pos += 320) {
        FrameResult r{};
        SBL_VAD_GetSA_Q8(&state, &r.activityQ8, &r.snrQ7, r.quality, &r.tilt, &pcm[pos], 320);
    }
    // White noise: the upper bands (wider) carry more energy than the lower.
    EXPECT_GT(state.noiseLevel[3], state.noiseLevel[2]);
    EXPECT_GT(state.noiseLevel[2], state.noiseLevel[1]);
    for (int b = 0; b < 4; ++b) {
        EXPECT_GT(state.noiseLevel[b], 100) << b;
        EXPECT_LT(state.noiseLevel[b], 0xFFFFFF) << b;
    }
    // The test expects 15 plus one per frame fed.
    EXPECT_EQ(state.frameCounter, 15 + 1500);
}

TEST(SableVad, FullScaleInputStaysInRange) {
    std::vector<int16_t> square(480);
    // A square wave with an 8-sample period, alternating four samples at each full-scale extreme.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 4) % 2 ? 32767 : -32768;
    SBL_VAD_state state;
    SBL_VAD_Init(&state);
    // 200 frames let the tracked levels adapt to the loud input.
    for (int k = 0; k < 200; ++k) {
        FrameResult r{};
        SBL_VAD_GetSA_Q8(&state, &r.activityQ8, &r.snrQ7, r.quality, &r.tilt, square.data(), 480);
        EXPECT_GE(r.activityQ8, 0);
        EXPECT_LE(r.activityQ8, 255);
        EXPECT_GE(r.snrQ7, 0);
        for (int32_t q : r.quality) {
            EXPECT_GE(q, 0);
            EXPECT_LE(q, 32767);
        }
    }
}

// GoogleTest skips DISABLED_ tests unless they are asked for. This one prints the means against
// which the bounds above are set.
TEST(SableVad, DISABLED_PrintSummaries) {
    for (int rate : {8000, 12000, 16000, 24000}) {
        for (bool pink : {false, true}) {
            for (double snrDb : {20.0, 10.0}) {
                const double noiseRms = 300;
                const Scene s =
                    scene(rate, 4, 6, noiseRms * std::pow(10, snrDb / 20), noiseRms, pink);
                const auto r = runVad(s.pcm, rate / 50);
                const Summary m = summarise(s, r);
                std::printf("%d %s %.0f dB: noise %.1f voiced %.1f pauses %.1f q0 %.0f\n", rate,
                            pink ? "pink" : "white", snrDb, m.noiseOnly, m.voiced, m.pauses,
                            m.voicedQuality0);
            }
        }
    }
}

}  // namespace
