// The sound device over the file back end and ALSA's null device: frames in
// and out in order whatever the unit's chunk size, in real time, route
// changes and interruptions that rebuild or stop the unit, and what happens
// without sound hardware.
#include <gtest/gtest.h>
#include <pjlib.h>
#include <pjmedia-audiodev/audiodev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <thread>

#include "platform/audio/audio_unit.h"
#include "platform/audio/wav_file.h"
#include "platform/audio/audio_session.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "voip/audio_device.h"

namespace pv::test {
namespace {

// 160 samples is 20 ms at the default clock rate of 8000 Hz.
constexpr unsigned kFrame = 160;

// Each test opens at most one stream, in stream_, and TearDown closes it. The two callbacks record
// every frame under mutex_ while the test thread reads the records.
class AudioDevice : public ::testing::Test {
protected:
    // The audio subsystem must be initialised before a factory can be registered. The session and
    // the device stats are reset so that counts such as unitsCreated start fresh for each test.
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_aud_subsys_init(&cp_.factory), PJ_SUCCESS);
        AudioSession::shared().reset();
        audio_device::resetStats();
        ASSERT_EQ(pjmedia_aud_register_factory(&pjmedia_coreaudio_factory), PJ_SUCCESS);
    }
    // A stream a test left open is stopped and destroyed before the subsystem shuts down. The back
    // end is then put back to ALSA, so a file back end chosen by one test does not carry over to
    // the next.
    void TearDown() override {
        if (stream_) {
            pjmedia_aud_stream_stop(stream_);
            pjmedia_aud_stream_destroy(stream_);
        }
        pjmedia_aud_subsys_shutdown();
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
        audio::useAlsaBackend();
    }

    // Appends the frame's 16-bit samples (size is in bytes, so it is halved), its timestamp and
    // its size.
    static pj_status_t onCapture(void* user, pjmedia_frame* f) {
        auto* self = static_cast<AudioDevice*>(user);
        std::lock_guard lock(self->mutex_);
        const auto* s = static_cast<const std::int16_t*>(f->buf);
        self->captured_.insert(self->captured_.end(), s, s + f->size / 2);
        self->captureTs_.push_back(f->timestamp.u64);
        self->captureSizes_.push_back(f->size);
        return PJ_SUCCESS;
    }
    // Fills every sample of the n-th played frame with n + 1, so frame 0 is all 1s and frame 1 is
    // all 2s. The output file then shows which frame each sample came from.
    static pj_status_t onPlay(void* user, pjmedia_frame* f) {
        auto* self = static_cast<AudioDevice*>(user);
        auto* s = static_cast<std::int16_t*>(f->buf);
        {
            std::lock_guard lock(self->mutex_);
            self->playTs_.push_back(f->timestamp.u64);
            self->playSizes_.push_back(f->size);
        }
        // played_ is atomic, so it is counted outside the lock.
        const auto n = self->played_++;
        std::fill(s, s + f->size / 2, static_cast<std::int16_t>(n + 1));
        return PJ_SUCCESS;
    }

    void open(unsigned flags = 0) {
        pjmedia_aud_param p;
        ASSERT_EQ(pjmedia_aud_dev_default_param(0, &p), PJ_SUCCESS);
        p.flags |= flags;
        ASSERT_EQ(pjmedia_aud_stream_create(&p, &onCapture, &onPlay, this, &stream_), PJ_SUCCESS);
    }
    // Polls every 2 ms for up to 20 seconds. It returns false on timeout, so the ASSERT around it
    // fails instead of the test hanging.
    bool waitFor(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::size_t capturedSamples() {
        std::lock_guard lock(mutex_);
        return captured_.size();
    }
    // Clears every record and the played count, so that a new stream's timestamps can be checked
    // from index 0.
    void forgetFrames() {
        std::lock_guard lock(mutex_);
        captured_.clear();
        captureTs_.clear();
        captureSizes_.clear();
        playTs_.clear();
        playSizes_.clear();
        played_ = 0;
    }

    pj_caching_pool cp_;
    pjmedia_aud_stream* stream_ = nullptr;
    std::mutex mutex_;
    std::vector<std::int16_t> captured_;
    std::vector<std::uint64_t> captureTs_, playTs_;
    std::vector<pj_size_t> captureSizes_, playSizes_;
    // Atomic because waitFor conditions read it without taking mutex_.
    std::atomic<unsigned> played_{0};
    TempHome home_;
};

TEST_F(AudioDevice, IsTheOneDeviceWithRoutesLatenciesAndEchoCancellation) {
    pjmedia_aud_dev_info info;
    ASSERT_EQ(pjmedia_aud_dev_count(), 1u);
    ASSERT_EQ(pjmedia_aud_dev_get_info(0, &info), PJ_SUCCESS);
    EXPECT_STREQ(info.name, "iPhone IO device");
    EXPECT_TRUE(info.caps & PJMEDIA_AUD_DEV_CAP_EC);
    EXPECT_TRUE(info.caps & PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE);
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(0, &p), PJ_SUCCESS);
    // 8000 Hz with 160-sample frames gives a frame every 20 ms.
    EXPECT_EQ(p.clock_rate, 8000u);
    EXPECT_EQ(p.samples_per_frame, kFrame);
    EXPECT_EQ(p.input_latency_ms, 100u);
    EXPECT_EQ(p.output_latency_ms, 140u);
}

TEST_F(AudioDevice, MovesWholeFramesInOrderWhateverTheUnitsChunks) {
    const std::filesystem::path in = home_.path() / "in.wav", out = home_.path() / "out.wav";
    WavAudio input;
    // One second of input at 8000 Hz. Each sample holds its index modulo 2000, so a lost, repeated
    // or reordered sample shows up at its index.
    for (int i = 0; i < 8000; ++i) input.samples.push_back(static_cast<std::int16_t>(i % 2000));
    ASSERT_TRUE(writeWavFile(in.string(), input));
    // 512 samples per render against 160-sample frames: 3 frames straight
    // into the output and one through the buffer, 128 kept for the next.
    audio::useFileBackend({in.string(), out.string(), false, 512});
    open();
    ASSERT_EQ(pjmedia_aud_stream_start(stream_), PJ_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return capturedSamples() >= 8000; }));
    ASSERT_EQ(pjmedia_aud_stream_stop(stream_), PJ_SUCCESS);
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < 8000; ++i) ASSERT_EQ(captured_[i], static_cast<std::int16_t>(i % 2000)) << i;
        // Each capture callback's timestamp is exactly one frame past the previous one.
        for (std::size_t k = 0; k < captureTs_.size(); ++k) ASSERT_EQ(captureTs_[k], k * kFrame);
    }
    const WavResult played = readWavFile(out.string());
    ASSERT_TRUE(played.audio) << played.error;
    ASSERT_GE(played.audio->samples.size(), 5u * kFrame);
    // Sample i belongs to frame i / 160, which onPlay filled with that index plus one. For
    // example, sample 320 lies in frame 2 and must be 3.
    for (std::size_t i = 0; i < played.audio->samples.size(); ++i)
        ASSERT_EQ(played.audio->samples[i], static_cast<std::int16_t>(i / kFrame + 1)) << i;
}

// The back ends a stream can run on without sound hardware.
struct Backend {
    const char* name;
    void (*choose)();
};
// The file back end with default options, and ALSA's device named "null".
const Backend kBackends[] = {
    {"Files", [] { audio::useFileBackend({}); }},
    {"AlsaNullDevice", [] { audio::useAlsaBackend("null"); }},
};

// Lets gtest print a parameter by its name.
void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

class AudioDeviceOn : public AudioDevice, public ::testing::WithParamInterface<Backend> {};

INSTANTIATE_TEST_SUITE_P(Backends, AudioDeviceOn, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AudioDeviceOn, RouteChangesRebuildTheUnitAndInterruptionsStopIt) {
    GetParam().choose();
    open();
    // No silent fallback here: the chosen back end really opened.
    EXPECT_FALSE(audio_device::stats().silentFallback);
    ASSERT_EQ(pjmedia_aud_stream_start(stream_), PJ_SUCCESS);
    // The first start builds one unit.
    EXPECT_EQ(audio_device::stats().unitsCreated, 1u);
    EXPECT_TRUE(AudioSession::shared().isActive());
    EXPECT_EQ(AudioSession::shared().category(), AudioSessionCategory::PlayAndRecord);

    // The speaker: a route change, a new unit that plays on.
    pjmedia_aud_dev_route route = PJMEDIA_AUD_DEV_ROUTE_LOUDSPEAKER;
    // Choosing the loudspeaker rebuilds the unit, so two have been created.
    ASSERT_EQ(pjmedia_aud_stream_set_cap(stream_, PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE, &route), PJ_SUCCESS);
    EXPECT_EQ(AudioSession::shared().currentRoute(), "SpeakerAndMicrophone");
    EXPECT_EQ(audio_device::stats().unitsCreated, 2u);
    const unsigned before = played_;
    // More than two frames played after the rebuild show that the new unit runs.
    ASSERT_TRUE(waitFor([&] { return played_ > before + 2; }));

    // The interruption stops the unit. The headset plug that follows is a route change, yet it
    // neither creates a unit nor lets any frame play.
    AudioSession::shared().interrupt(AudioSessionInterruption::Begin);
    EXPECT_FALSE(audio_device::stats().running);
    const unsigned stopped = played_;
    AudioSession::shared().setHeadsetPlugged(true);  // ignored while interrupted
    EXPECT_EQ(audio_device::stats().unitsCreated, 2u);
    EXPECT_EQ(played_, stopped);

    // Ending the interruption builds a third unit and starts it again.
    AudioSession::shared().interrupt(AudioSessionInterruption::End);
    EXPECT_EQ(audio_device::stats().unitsCreated, 3u);
    EXPECT_TRUE(audio_device::stats().running);
    ASSERT_TRUE(waitFor([&] { return played_ > stopped + 2; }));
    ASSERT_EQ(pjmedia_aud_stream_get_cap(stream_, PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE, &route), PJ_SUCCESS);
    EXPECT_EQ(route, PJMEDIA_AUD_DEV_ROUTE_EARPIECE);  // a headset is plugged
}

// ALSA's null device takes and gives samples as fast as it is asked. The
// stream still moves whole frames in order at the rate and frame size asked
// for, no faster than real time (counted, not timed: frames moved are set
// against the time that passed, which a loaded machine can only lengthen),
// and stops and starts again where it was.
TEST_F(AudioDevice, OnAlsaNullDeviceMovesWholeFramesInRealTime) {
    struct Format {
        unsigned rate, samplesPerFrame;
    };
    audio::useAlsaBackend("null");
    // 8000/160 and 16000/320 both mean 20 ms frames, while 8000/80 means 10 ms frames.
    for (const Format format : {Format{8000, 160}, Format{16000, 320}, Format{8000, 80}}) {
        SCOPED_TRACE(std::to_string(format.rate) + " Hz, " + std::to_string(format.samplesPerFrame) + " samples");
        forgetFrames();
        pjmedia_aud_param p;
        ASSERT_EQ(pjmedia_aud_dev_default_param(0, &p), PJ_SUCCESS);
        p.clock_rate = format.rate;
        p.samples_per_frame = format.samplesPerFrame;
        ASSERT_EQ(pjmedia_aud_stream_create(&p, &onCapture, &onPlay, this, &stream_), PJ_SUCCESS);
        EXPECT_FALSE(audio_device::stats().silentFallback);
        // At most this many frames in `elapsed`: the rate with a margin, and
        // what a device buffer lets through at once.
        const auto mostFrames = [&](std::chrono::steady_clock::duration elapsed) {
            // Elapsed seconds times the rate, divided by samples per frame, gives the frames real
            // time allows. A 20% margin and 10 frames are added on top. For example, 0.5 s at
            // 8000/160 allows 25 × 1.2 + 10 = 40.
            return std::chrono::duration<double>(elapsed).count() * format.rate / format.samplesPerFrame * 1.2 + 10;
        };
        // Frames from earlier runs are subtracted, so each run's counts cover only its own frames,
        // while the timestamp checks below span both runs.
        std::size_t capturedBefore = 0, playedBefore = 0;
        for (const char* run : {"first start", "restart"}) {
            SCOPED_TRACE(run);
            const auto begin = std::chrono::steady_clock::now();
            ASSERT_EQ(pjmedia_aud_stream_start(stream_), PJ_SUCCESS);
            const auto moved = [&] {
                std::lock_guard lock(mutex_);
                return std::pair{captureTs_.size() - capturedBefore, playTs_.size() - playedBefore};
            };
            // 25 frames is half a second at 20 ms frames.
            ASSERT_TRUE(waitFor([&] { return moved().first >= 25 && moved().second >= 25; }));
            const auto [captured, played] = moved();
            const double allowed = mostFrames(std::chrono::steady_clock::now() - begin);
            EXPECT_LE(captured, allowed);
            EXPECT_LE(played, allowed);
            ASSERT_EQ(pjmedia_aud_stream_stop(stream_), PJ_SUCCESS);
            std::lock_guard lock(mutex_);
            // The timestamps go on as k times the frame size across the restart, so a restarted
            // stream continues from where it stopped, with no gap and no reset to zero.
            for (std::size_t k = 0; k < captureTs_.size(); ++k) {
                ASSERT_EQ(captureTs_[k], k * format.samplesPerFrame) << k;
                ASSERT_EQ(captureSizes_[k], format.samplesPerFrame * sizeof(std::int16_t)) << k;
            }
            for (std::size_t k = 0; k < playTs_.size(); ++k) {
                ASSERT_EQ(playTs_[k], k * format.samplesPerFrame) << k;
                ASSERT_EQ(playSizes_[k], format.samplesPerFrame * sizeof(std::int16_t)) << k;
            }
            // The null device captures nothing but silence.
            EXPECT_TRUE(std::all_of(captured_.begin(), captured_.end(), [](std::int16_t v) { return v == 0; }));
            capturedBefore = captureTs_.size();
            playedBefore = playTs_.size();
        }
        // The stream is destroyed for each format and stream_ cleared, so TearDown does not
        // destroy it a second time.
        ASSERT_EQ(pjmedia_aud_stream_destroy(stream_), PJ_SUCCESS);
        stream_ = nullptr;
    }
}

TEST_F(AudioDevice, EchoCancellationIsSwitchedThroughTheCapability) {
    audio::useFileBackend({});
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(0, &p), PJ_SUCCESS);
    // The flags mark ec_enabled and ec_tail_ms as given.
    p.flags |= PJMEDIA_AUD_DEV_CAP_EC | PJMEDIA_AUD_DEV_CAP_EC_TAIL;
    p.ec_enabled = PJ_TRUE;
    p.ec_tail_ms = 200;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &onCapture, &onPlay, this, &stream_), PJ_SUCCESS);
    pj_bool_t on = PJ_FALSE;
    ASSERT_EQ(pjmedia_aud_stream_get_cap(stream_, PJMEDIA_AUD_DEV_CAP_EC, &on), PJ_SUCCESS);
    EXPECT_TRUE(on);
    ASSERT_EQ(pjmedia_aud_stream_start(stream_), PJ_SUCCESS);
    // Echo cancellation is switched off while the stream is running, after more than ten frames
    // have come in.
    ASSERT_TRUE(waitFor([&] { return capturedSamples() > 10 * kFrame; }));
    on = PJ_FALSE;
    ASSERT_EQ(pjmedia_aud_stream_set_cap(stream_, PJMEDIA_AUD_DEV_CAP_EC, &on), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_get_cap(stream_, PJMEDIA_AUD_DEV_CAP_EC, &on), PJ_SUCCESS);
    EXPECT_FALSE(on);
    unsigned volume = 0;
    // Setting the output volume is not offered, and the stream answers with PJMEDIA_EAUD_INVCAP.
    EXPECT_EQ(pjmedia_aud_stream_set_cap(stream_, PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING, &volume),
              PJMEDIA_EAUD_INVCAP);
}

TEST_F(AudioDevice, WithoutSoundHardwareTheStreamKeepsTimeInSilence) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> choose;
    };
    // Two ways of getting no sound: an ALSA card that does not exist, and a WAV input whose header
    // cannot be read.
    const std::vector<Case> cases = {
        {"no sound card", [](const auto&) { audio::useAlsaBackend("pv_no_such_card"); }},
        {"a WAV with a wrong header",
         [](const std::filesystem::path& dir) {
             std::ofstream(dir / "bad.wav") << "RIFX....WAVEfmt nonsense";
             audio::useFileBackend({(dir / "bad.wav").string(), "", true, 160});
         }},
    };
    // The user's log says so even when the stack's own log is off (level 0).
    const int stackLogLevel = pj_log_get_level();
    pj_log_set_level(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose(home_.path());
        // The stats are reset after choosing the back end, so silentFallback reflects only this
        // open.
        audio_device::resetStats();
        // The capture must be in place before open, since that is where the message is logged.
        LogCapture logs;
        open();
        EXPECT_TRUE(audio_device::stats().silentFallback);
        EXPECT_TRUE(logs.contains("No sound: ")) << testing::PrintToString(logs.lines());
        ASSERT_EQ(pjmedia_aud_stream_start(stream_), PJ_SUCCESS);
        // In silence the stream still counts played frames, which shows that time keeps moving.
        ASSERT_TRUE(waitFor([&] { return audio_device::stats().framesPlayed > 3; }));
        ASSERT_EQ(pjmedia_aud_stream_destroy(stream_), PJ_SUCCESS);
        stream_ = nullptr;
    }
    pj_log_set_level(stackLogLevel);
}

}  // namespace
}  // namespace pv::test
