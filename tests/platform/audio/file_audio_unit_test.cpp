#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/audio/audio_unit.h"
#include "platform/audio/wav_file.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv::audio {
namespace {

// A duplex unit on the file back end runs one I/O cycle per chunk: the
// chunk recorded, then the chunk to play, never two of one kind in a row.
// A call's port fed from two racing threads kept a chunk more of sound
// buffered each time capture won twice.
TEST(FileAudioUnit, RunsCaptureThenPlaybackInEveryCycle) {
    for (const bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "real time" : "as fast as possible");
        useFileBackend({"", "", realTime, 160});
        constexpr std::size_t kCycles = 25;
        std::mutex mutex;
        std::condition_variable cv;
        std::string order;
        UnitParams params;
        params.input = [&](const std::int16_t*, std::size_t frames) {
            EXPECT_EQ(frames, 160u);
            std::lock_guard lock(mutex);
            order += 'c';
            cv.notify_all();
        };
        params.render = [&](std::int16_t*, std::size_t frames) {
            EXPECT_EQ(frames, 160u);
            std::lock_guard lock(mutex);
            order += 'p';
            cv.notify_all();
            return true;
        };
        std::string error;
        auto unit = createUnit(params, &error);
        ASSERT_TRUE(unit) << error;
        ASSERT_EQ(unit->start(), 0);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return order.size() >= 2 * kCycles; }));
        }
        unit->stop();
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i % 2 ? 'p' : 'c') << order;
    }
    useAlsaBackend();
}

// Plays `chunks` chunks of 160 frames on a playback unit of the file back
// end, chunk n all of value(n), then nothing more; whilePlaying runs once
// they are rendered, before the unit stops.
void playChunks(unsigned rate, int chunks, const std::function<std::int16_t(int)>& value,
                const std::function<void()>& whilePlaying = {}) {
    std::mutex mutex;
    std::condition_variable cv;
    int rendered = 0;
    UnitParams params;
    params.direction = Playback;
    params.sampleRate = rate;
    params.render = [&](std::int16_t* samples, std::size_t frames) {
        std::lock_guard lock(mutex);
        if (rendered == chunks) return false;
        std::fill(samples, samples + frames, value(rendered++));
        cv.notify_all();
        return true;
    };
    std::string error;
    auto unit = createUnit(params, &error);
    ASSERT_TRUE(unit) << error;
    ASSERT_EQ(unit->start(), 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return rendered == chunks; }));
    }
    if (whilePlaying) whilePlaying();
    unit->stop();
}

// What is played goes to the output file as it plays, never gathered in
// memory; each stop leaves a whole WAV of everything played so far, later
// units adding to it.
TEST(FileAudioUnit, WritesPlaybackToTheFileAsItPlaysAndLeavesAWholeWavAtEveryStop) {
    test::TempHome home;
    const std::string out = (home.path() / "out.wav").string();
    useFileBackend({"", out, false, 160});
    constexpr int kChunks = 200;
    // Still playing, the file already holds nearly all of it (the rest
    // waits in a small write buffer).
    const auto nearlyAllWritten = [&] {
        EXPECT_GE(std::filesystem::file_size(out), 44u + 2u * 160u * (kChunks - 30));
    };
    playChunks(8000, kChunks, [](int n) { return static_cast<std::int16_t>(n); }, nearlyAllWritten);
    WavResult first = readWavFile(out);
    ASSERT_TRUE(first.audio) << first.error;
    EXPECT_EQ(first.audio->sampleRate, 8000u);
    EXPECT_EQ(first.audio->frames(), 160u * kChunks);
    EXPECT_EQ(filePlayedFrames(), 160u * kChunks);

    playChunks(8000, kChunks, [](int n) { return static_cast<std::int16_t>(kChunks + n); }, nearlyAllWritten);
    WavResult both = readWavFile(out);
    ASSERT_TRUE(both.audio) << both.error;
    ASSERT_EQ(both.audio->frames(), 2u * 160u * kChunks);
    for (std::size_t i = 0; i < both.audio->samples.size(); ++i)
        ASSERT_EQ(both.audio->samples[i], static_cast<std::int16_t>(i / 160)) << i;
    // The header counts exactly what follows it.
    EXPECT_EQ(std::filesystem::file_size(out), 44u + 2u * 2u * 160u * kChunks);
    useAlsaBackend();
}

// One file holds one format: a sound of another rate would play back at the
// wrong speed inside it, so it is left out, and said.
TEST(FileAudioUnit, LeavesASoundOfAnotherFormatOutOfTheOutput) {
    test::TempHome home;
    test::LogCapture log;
    const std::string out = (home.path() / "out.wav").string();
    useFileBackend({"", out, false, 160});
    playChunks(8000, 10, [](int) { return std::int16_t{1}; });
    playChunks(16000, 10, [](int) { return std::int16_t{2}; });
    playChunks(8000, 10, [](int) { return std::int16_t{3}; });
    const WavResult played = readWavFile(out);
    ASSERT_TRUE(played.audio) << played.error;
    ASSERT_EQ(played.audio->frames(), 2u * 10u * 160u);
    EXPECT_EQ(played.audio->samples.front(), 1);
    EXPECT_EQ(played.audio->samples.back(), 3);
    EXPECT_TRUE(log.contains("holds 8000 Hz, 1 channel(s): a sound of 16000 Hz, 1 channel(s) is not written to it"));
    useAlsaBackend();
}

}  // namespace
}  // namespace pv::audio
