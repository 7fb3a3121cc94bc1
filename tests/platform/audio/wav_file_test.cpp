/*
 * Checks WAV reading and writing: a round trip through a file in a temporary home, a parse that
 * skips an unknown chunk and accepts a truncated data chunk, and a table of one-field patches to
 * an encoded file. Each patch must be refused with a matching message. The patch offsets and the
 * insert at byte 36 depend on the layout that encodeWav produces for short mono audio.
 */
#include "platform/audio/wav_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

namespace pv {
namespace {

TEST(WavFile, RoundTripsThroughAFile) {
    test::TempHome home;
    WavAudio audio{16000, 2, {0, -1, 32767, -32768, 1234, -4321}};
    const std::string path = (home.path() / "x.wav").string();
    ASSERT_TRUE(writeWavFile(path, audio));
    WavResult r = readWavFile(path);
    ASSERT_TRUE(r.audio) << r.error;
    EXPECT_EQ(r.audio->sampleRate, 16000u);
    EXPECT_EQ(r.audio->channels, 2u);
    EXPECT_EQ(r.audio->samples, audio.samples);
    EXPECT_EQ(r.audio->frames(), 3u);
    // Writing goes through a ".part" file, which must be gone once writeWavFile succeeds.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(WavFile, SkipsUnknownChunksAndTakesATruncatedDataChunk) {
    std::vector<std::uint8_t> bytes = encodeWav({8000, 1, {1, 2, 3, 4}});
    // A LIST chunk (odd size, padded) between the format and the data chunk.
    const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    bytes.insert(bytes.begin() + 36, list.begin(), list.end());
    // Removing 3 of the 8 data bytes leaves 5: two whole samples plus half of a third, and the
    // half is dropped.
    bytes.resize(bytes.size() - 3);  // the last sample and a half are gone
    WavResult r = parseWav(bytes);
    ASSERT_TRUE(r.audio) << r.error;
    EXPECT_EQ(r.audio->samples, (std::vector<std::int16_t>{1, 2}));
}

TEST(WavFile, RefusesWhatItCannotRead) {
    const std::vector<std::uint8_t> good = encodeWav({8000, 1, {1, 2}});
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<std::uint8_t> patch;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"not RIFF", 0, {'R', 'I', 'F', 'X'}, "not a RIFF/WAVE file"},
        {"float samples", 20, {3, 0}, "not linear PCM"},
        {"8-bit samples", 34, {8, 0}, "not 16-bit"},
        {"no channels", 22, {0, 0}, "bad channel count"},
        {"zero rate", 24, {0, 0, 0, 0}, "bad sample rate"},
        {"short format chunk", 16, {4, 0, 0, 0}, "format chunk too short"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        // Each case overwrites bytes at a fixed header offset in a copy of the good file, so the
        // offsets only hold for this encoding.
        std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<long>(c.offset));
        WavResult r = parseWav(bytes);
        EXPECT_FALSE(r.audio) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
    }
    EXPECT_FALSE(parseWav({}).audio);
    // The first 36 bytes alone hold no data chunk and must be refused.
    EXPECT_FALSE(parseWav(std::vector<std::uint8_t>(good.begin(), good.begin() + 36)).audio);
    EXPECT_NE(readWavFile("/nonexistent/x.wav").error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace pv
