#include "platform/audio/alsa_audio_unit.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/log.h"

namespace pv::audio {

namespace {

constexpr unsigned kLatencyUs = 60000;
constexpr unsigned kPeriodMs = 20;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

Pcm openPcm(const std::string& device, snd_pcm_stream_t stream, const UnitParams& p, std::string* error) {
    snd_pcm_t* raw = nullptr;
    int rc = snd_pcm_open(&raw, device.c_str(), stream, 0);
    if (rc < 0) {
        if (error) *error = std::string("cannot open \"") + device + "\": " + snd_strerror(rc);
        return nullptr;
    }
    Pcm pcm(raw);
    rc = snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, p.channels, p.sampleRate, 1,
                            kLatencyUs);
    if (rc < 0) {
        if (error) *error = std::string("cannot set up \"") + device + "\": " + snd_strerror(rc);
        return nullptr;
    }
    return pcm;
}

class AlsaUnit final : public AudioUnit {
public:
    AlsaUnit(UnitParams p, Pcm capture, Pcm playback)
        : params_(std::move(p)), capture_(std::move(capture)), playback_(std::move(playback)),
          frames_(params_.sampleRate * kPeriodMs / 1000) {}
    ~AlsaUnit() override { stop(); }

    int start() override {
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
                stop();
                return rc;
            }
            threads_.emplace_back([this] { playbackLoop(); });
        }
        return 0;
    }

    void stop() override {
        quit_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        if (capture_) snd_pcm_drop(capture_.get());
        if (playback_) snd_pcm_drop(playback_.get());
    }

    double ioBufferDuration() const override { return kPeriodMs / 1000.0; }
    double inputLatency() const override { return delaySeconds(capture_.get()); }
    double outputLatency() const override { return delaySeconds(playback_.get()); }

private:
    double delaySeconds(snd_pcm_t* pcm) const {
        snd_pcm_sframes_t delay = 0;
        if (!pcm || snd_pcm_delay(pcm, &delay) < 0 || delay < 0) return kLatencyUs / 2e6;
        return static_cast<double>(delay) / params_.sampleRate;
    }

    // Blocking reads return once per period, so the quit flag is seen in time.
    void captureLoop() {
        std::vector<std::int16_t> buf(frames_ * params_.channels);
        while (!quit_) {
            const snd_pcm_sframes_t n = snd_pcm_readi(capture_.get(), buf.data(), frames_);
            if (n < 0) {
                if (snd_pcm_recover(capture_.get(), static_cast<int>(n), 1) < 0) {
                    log::writef(log::Level::Error, "ALSA capture failed: %s", snd_strerror(static_cast<int>(n)));
                    return;
                }
                continue;
            }
            if (n > 0 && params_.input) params_.input(buf.data(), static_cast<std::size_t>(n));
        }
    }

    void playbackLoop() {
        std::vector<std::int16_t> buf(frames_ * params_.channels);
        while (!quit_) {
            std::fill(buf.begin(), buf.end(), 0);
            if (params_.render && !params_.render(buf.data(), frames_)) std::fill(buf.begin(), buf.end(), 0);
            std::size_t done = 0;
            while (done < frames_ && !quit_) {
                const snd_pcm_sframes_t n =
                    snd_pcm_writei(playback_.get(), buf.data() + done * params_.channels, frames_ - done);
                if (n < 0) {
                    if (snd_pcm_recover(playback_.get(), static_cast<int>(n), 1) < 0) {
                        log::writef(log::Level::Error, "ALSA playback failed: %s", snd_strerror(static_cast<int>(n)));
                        return;
                    }
                    continue;
                }
                done += static_cast<std::size_t>(n);
            }
        }
    }

    UnitParams params_;
    Pcm capture_;
    Pcm playback_;
    std::size_t frames_;
    std::atomic<bool> quit_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<AudioUnit> createAlsaUnit(UnitParams params, const std::string& device, std::string* error) {
    Pcm capture, playback;
    if (params.direction & Capture) {
        capture = openPcm(device, SND_PCM_STREAM_CAPTURE, params, error);
        if (!capture) return nullptr;
    }
    if (params.direction & Playback) {
        playback = openPcm(device, SND_PCM_STREAM_PLAYBACK, params, error);
        if (!playback) return nullptr;
    }
    return std::make_unique<AlsaUnit>(std::move(params), std::move(capture), std::move(playback));
}

}  // namespace pv::audio
