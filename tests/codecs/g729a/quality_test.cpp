// Quality on held-out speech (never seen in training): segmental SNR and LPC
// spectral distortion of the decoded signal against the input. The floors
// sit a little below what the committed tables measured when they were made
// (see the figures below), so a regression of the codec or of retrained
// tables shows here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a.h"
#include "platform/audio/wav_file.h"
#include "speech_quality/speech_quality.h"

namespace pv {
namespace {

// Measured with the committed tables (version 1): segmental SNR 9.93 dB,
// spectral distortion 2.57 dB, against the input through the codec's own
// input and output high-pass filters (without them the 140 Hz input filter's
// phase alone brings the figure down to 3 dB on these low voices).
constexpr double kMinSegmentalSnrDb = 9.5;
constexpr double kMaxSpectralDistortionDb = 2.75;

// The input as the codec's filters alone leave it: the reference for the
// coding error.
std::vector<std::int16_t> through_codec_filters(const std::vector<std::int16_t>& in) {
    g729a::pre_process_state pre{};
    g729a::post_process_state post{};
    std::vector<std::int16_t> mid(in.size()), out(in.size());
    g729a::Pre_Process(&pre, in.data(), mid.data(), static_cast<int>(in.size()));
    g729a::Post_Process(&post, mid.data(), out.data(), static_cast<int>(in.size()));
    return out;
}

std::string fixture(const char* name) {
    const char* root = std::getenv("PV_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/codecs/g729a/fixtures/" + name;
}

TEST(G729aQuality, HeldOutSpeechKeepsItsLevelOfQuality) {
    const auto wav = readWavFile(fixture("heldout_speech.wav"));
    ASSERT_TRUE(wav.audio) << wav.error;
    const std::vector<std::int16_t>& in = wav.audio->samples;
    std::vector<std::uint8_t> enc(g729a_enc_mem_size()), dec(g729a_dec_mem_size());
    g729a_enc_init(enc.data());
    g729a_dec_init(dec.data());
    std::vector<std::int16_t> out(in.size());
    for (std::size_t at = 0; at + 80 <= in.size(); at += 80) {
        std::uint8_t frame[10];
        g729a_enc_process(enc.data(), &in[at], frame);
        g729a_dec_process(dec.data(), frame, &out[at], 0);
    }
    // The encoder looks 40 samples ahead: the output lags by as much.
    const auto q = speech_quality::compare(through_codec_filters(in), out, 40, speech_quality::kG729aFraming);
    ASSERT_GT(q.frames, 200);
    RecordProperty("segmental_snr_db", std::to_string(q.segmentalSnrDb));
    RecordProperty("spectral_distortion_db", std::to_string(q.spectralDistortionDb));
    EXPECT_GE(q.segmentalSnrDb, kMinSegmentalSnrDb);
    EXPECT_LE(q.spectralDistortionDb, kMaxSpectralDistortionDb);
}

}  // namespace
}  // namespace pv
