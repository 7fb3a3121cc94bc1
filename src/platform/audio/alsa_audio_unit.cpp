/*
 * Opens ALSA PCM streams for capture, playback or both as interleaved signed 16-bit little-endian
 * audio, asking for 20 ms periods and a three-period buffer. createAlsaUnit opens each stream
 * through openPcm and hands the open handles to an AlsaUnit. start prepares each stream and runs
 * one thread per direction, and each thread moves one period per pass through the input or render
 * callback. stop sets the shared quit flag, joins the threads and then drops the streams. A pacer
 * sleeps only when a device takes or gives frames faster than real time.
 */
#include "platform/audio/alsa_audio_unit.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/audio/real_time_pacer.h"
#include "core/log.h"

namespace pv::audio {

namespace {

// One callback per 20 ms period, three periods of buffer: the latency a
// call can bear, and room for a late wake-up.
constexpr unsigned kPeriodUs = 20000;
constexpr unsigned kPeriodsPerBuffer = 3;

// Deleter for Pcm, so that every early return in openPcm closes the handle it opened.
struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Sizes in frames as the device granted them, which may differ from what was asked for.
struct PcmSetup {
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
};

// The device's hardware parameters: our format and rate (ALSA resamples
// when the card cannot), a period as close to 20 ms as it allows.
int setHardware(snd_pcm_t* pcm, const UnitParams& p, PcmSetup& setup) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int rc = snd_pcm_hw_params_any(pcm, hw);
    if (rc >= 0) rc = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (rc >= 0) rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0) rc = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    if (rc >= 0) rc = snd_pcm_hw_params_set_channels(pcm, hw, p.channels);
    if (rc >= 0) rc = snd_pcm_hw_params_set_rate(pcm, hw, p.sampleRate, 0);
    unsigned periodUs = kPeriodUs;
    int dir = 0;
    if (rc >= 0) rc = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir);
    // Reads the period the near call settled on, so that the buffer can be asked for as three of
    // them; at 8000 Hz, 20 ms is 160 frames and the request is 480.
    if (rc >= 0) rc = snd_pcm_hw_params_get_period_size(hw, &setup.period, &dir);
    setup.buffer = setup.period * kPeriodsPerBuffer;
    if (rc >= 0) rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &setup.buffer);
    if (rc >= 0) rc = snd_pcm_hw_params(pcm, hw);
    // Read back after the parameters are installed, since set_buffer_size_near may grant a size
    // other than three periods.
    if (rc >= 0) rc = snd_pcm_hw_params_get_period_size(hw, &setup.period, &dir);
    if (rc >= 0) rc = snd_pcm_hw_params_get_buffer_size(hw, &setup.buffer);
    return rc;
}

// Playback starts once the buffer is full; both wake up once a period.
int setSoftware(snd_pcm_t* pcm, const PcmSetup& setup) {
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    int rc = snd_pcm_sw_params_current(pcm, sw);
    // Playback starts once the buffer holds only whole periods (a 500-frame buffer of 160-frame
    // periods starts at 480); capture starts as soon as a read asks for one frame.
    const snd_pcm_uframes_t start =
        snd_pcm_stream(pcm) == SND_PCM_STREAM_PLAYBACK ? setup.buffer / setup.period * setup.period : 1;
    if (rc >= 0) rc = snd_pcm_sw_params_set_start_threshold(pcm, sw, start);
    if (rc >= 0) rc = snd_pcm_sw_params_set_avail_min(pcm, sw, setup.period);
    if (rc >= 0) rc = snd_pcm_sw_params(pcm, sw);
    return rc;
}

Pcm openPcm(const std::string& device, snd_pcm_stream_t stream, const UnitParams& p, PcmSetup& setup,
            std::string* error) {
    snd_pcm_t* raw = nullptr;
    int rc = snd_pcm_open(&raw, device.c_str(), stream, 0);
    if (rc < 0) {
        if (error) *error = std::string("cannot open \"") + device + "\": " + snd_strerror(rc);
        return nullptr;
    }
    Pcm pcm(raw);
    rc = setHardware(raw, p, setup);
    if (rc >= 0) rc = setSoftware(raw, setup);
    // A zero period would make each loop ask for zero frames, so it counts as a failure even when
    // rc is not negative.
    if (rc < 0 || setup.period == 0) {
        if (error)
            *error = std::string("cannot set up \"") + device + "\" for " + std::to_string(p.sampleRate) + " Hz, " +
                     std::to_string(p.channels) + " channel(s): " + snd_strerror(rc);
        return nullptr;
    }
    return pcm;
}

class AlsaUnit final : public AudioUnit {
public:
    AlsaUnit(UnitParams p, Pcm capture, PcmSetup captureSetup, Pcm playback, PcmSetup playbackSetup)
        : params_(std::move(p)), capture_(std::move(capture)), captureSetup_(captureSetup),
          playback_(std::move(playback)), playbackSetup_(playbackSetup) {}
    ~AlsaUnit() override { stop(); }

    int start() override {
        // A second start while the threads run does nothing.
        if (!threads_.empty()) return 0;
        quit_ = false;
        if (capture_) {
            const int rc = snd_pcm_prepare(capture_.get());
            if (rc < 0) return rc;
            threads_.emplace_back([this] { captureLoop(); });
        }
        if (playback_) {
            const int rc = snd_pcm_prepare(playback_.get());
            if (rc < 0) {
                // The capture thread may already be running, so stop joins it and drops both
                // streams before the error is returned.
                stop();
                return rc;
            }
            threads_.emplace_back([this] { playbackLoop(); });
        }
        return 0;
    }

    void stop() override {
        // Set before the joins; each loop tests it once per period, so each join waits at most
        // about one blocking read or write.
        quit_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        // Dropped only after the joins, so no thread is inside snd_pcm_readi or snd_pcm_writei on
        // the handle.
        if (capture_) snd_pcm_drop(capture_.get());
        if (playback_) snd_pcm_drop(playback_.get());
    }

    double ioBufferDuration() const override {
        // Uses the capture period when capture is open, else the playback period; 160 frames at
        // 8000 Hz gives 0.02 s.
        const PcmSetup& s = capture_ ? captureSetup_ : playbackSetup_;
        return static_cast<double>(s.period) / params_.sampleRate;
    }
    double inputLatency() const override { return delaySeconds(capture_.get(), captureSetup_); }
    double outputLatency() const override { return delaySeconds(playback_.get(), playbackSetup_); }

private:
    double delaySeconds(snd_pcm_t* pcm, const PcmSetup& setup) const {
        snd_pcm_sframes_t delay = 0;
        // Without a stream or a positive delay it guesses half the buffer: 480 frames at 8000 Hz
        // gives 0.03 s.
        if (!pcm || snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
            return static_cast<double>(setup.buffer) / 2 / params_.sampleRate;
        return static_cast<double>(delay) / params_.sampleRate;
    }

    // A device that does not wait for its clock is held to real time; a
    // real one blocks in each read or write and never waits here.
    static RealTimePacer pacerFor(unsigned rate, const PcmSetup& setup) {
        // The burst is one buffer plus one period, 640 frames for a 480-frame buffer of 160-frame
        // periods.
        return RealTimePacer(rate, setup.buffer + setup.period);
    }
    void pace(RealTimePacer& pacer, std::size_t frames) {
        const auto wait = pacer.moved(frames, RealTimePacer::Clock::now());
        // The sleep is skipped once quit is set, so stop does not wait out a pacing delay.
        if (wait > RealTimePacer::Clock::duration::zero() && !quit_) std::this_thread::sleep_for(wait);
    }

    // Blocking reads return once per period, so the quit flag is seen in time.
    void captureLoop() {
        const std::size_t frames = captureSetup_.period;
        std::vector<std::int16_t> buf(frames * params_.channels);
        RealTimePacer pacer = pacerFor(params_.sampleRate, captureSetup_);
        pacer.start(RealTimePacer::Clock::now());
        while (!quit_) {
            const snd_pcm_sframes_t n = snd_pcm_readi(capture_.get(), buf.data(), frames);
            if (n < 0) {
                // snd_pcm_recover is told to stay silent; if it fails, the thread logs and ends,
                // and stop still joins it.
                if (snd_pcm_recover(capture_.get(), static_cast<int>(n), 1) < 0) {
                    log::writef(log::Level::Error, "ALSA capture failed: %s", snd_strerror(static_cast<int>(n)));
                    return;
                }
                // Retries the read without calling input, so no frames are delivered for the
                // failed read.
                continue;
            }
            // A short read passes on only the frames actually read.
            if (n > 0 && params_.input) params_.input(buf.data(), static_cast<std::size_t>(n));
            pace(pacer, static_cast<std::size_t>(n));
        }
    }

    void playbackLoop() {
        const std::size_t frames = playbackSetup_.period;
        std::vector<std::int16_t> buf(frames * params_.channels);
        RealTimePacer pacer = pacerFor(params_.sampleRate, playbackSetup_);
        pacer.start(RealTimePacer::Clock::now());
        while (!quit_) {
            // Zeroed before render so that unwritten frames play as silence.
            std::fill(buf.begin(), buf.end(), 0);
            // A false result zeroes the buffer again, discarding anything render wrote.
            if (params_.render && !params_.render(buf.data(), frames)) std::fill(buf.begin(), buf.end(), 0);
            std::size_t done = 0;
            // Short writes are finished within the same period; done counts frames, so the offset
            // into buf is multiplied by the channel count.
            while (done < frames && !quit_) {
                const snd_pcm_sframes_t n =
                    snd_pcm_writei(playback_.get(), buf.data() + done * params_.channels, frames - done);
                if (n < 0) {
                    if (snd_pcm_recover(playback_.get(), static_cast<int>(n), 1) < 0) {
                        log::writef(log::Level::Error, "ALSA playback failed: %s", snd_strerror(static_cast<int>(n)));
                        return;
                    }
                    continue;
                }
                done += static_cast<std::size_t>(n);
            }
            // Paces by the frames written, which is fewer than a period when quit cut the inner
            // loop short.
            pace(pacer, done);
        }
    }

    UnitParams params_;
    Pcm capture_;
    PcmSetup captureSetup_;
    Pcm playback_;
    PcmSetup playbackSetup_;
    // Written by start and stop and read by both I/O threads.
    std::atomic<bool> quit_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

// Capture is opened before playback; if playback fails, the capture handle is closed when its Pcm
// goes out of scope, and error holds the reason openPcm gave.
std::unique_ptr<AudioUnit> createAlsaUnit(UnitParams params, const std::string& device, std::string* error) {
    Pcm capture, playback;
    PcmSetup captureSetup, playbackSetup;
    if (params.direction & Capture) {
        capture = openPcm(device, SND_PCM_STREAM_CAPTURE, params, captureSetup, error);
        if (!capture) return nullptr;
    }
    if (params.direction & Playback) {
        playback = openPcm(device, SND_PCM_STREAM_PLAYBACK, params, playbackSetup, error);
        if (!playback) return nullptr;
    }
    return std::make_unique<AlsaUnit>(std::move(params), std::move(capture), captureSetup, std::move(playback),
                                      playbackSetup);
}

}  // namespace pv::audio
