#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/audio/audio_unit.h"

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

}  // namespace
}  // namespace pv::audio
