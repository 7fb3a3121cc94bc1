#include "platform/audio/file_audio_unit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/wav_file.h"
#include "core/log.h"

namespace pv::audio {

namespace {

// What outlives a unit: the input still to capture and everything played,
// so a unit rebuilt after a route change goes on where the last one stopped.
struct FileMedia {
    std::mutex mutex;
    std::string inputPath;  // the file the input came from
    std::vector<std::int16_t> input;
    std::size_t inputPos = 0;
    unsigned inputChannels = 1;
    std::vector<std::int16_t> played;
    unsigned playedRate = 8000;
    unsigned playedChannels = 1;
};

FileMedia& media() {
    static FileMedia* m = new FileMedia;
    return *m;
}

// Lock-step for as-fast-as-possible pacing: neither direction runs more than
// one chunk ahead of the other.
class LockStep {
public:
    explicit LockStep(unsigned parties) : parties_(parties) {}
    void arrive(const std::atomic<bool>& quit) {
        std::unique_lock lock(mutex_);
        const std::uint64_t gen = generation_;
        if (++arrived_ == parties_) {
            arrived_ = 0;
            ++generation_;
            cv_.notify_all();
            return;
        }
        cv_.wait(lock, [&] { return generation_ != gen || quit.load(); });
    }
    void release() {
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned parties_;
    unsigned arrived_ = 0;
    std::uint64_t generation_ = 0;
};

class FileUnit final : public AudioUnit {
public:
    FileUnit(UnitParams p, FileBackendOptions o)
        : params_(std::move(p)), options_(std::move(o)),
          lockStep_((params_.direction & Capture ? 1u : 0u) + (params_.direction & Playback ? 1u : 0u)) {}
    ~FileUnit() override { stop(); }

    int start() override {
        if (!threads_.empty()) return 0;
        quit_ = false;
        const auto begin = std::chrono::steady_clock::now();
        if (params_.direction & Capture) threads_.emplace_back([this, begin] { run(true, begin); });
        if (params_.direction & Playback) threads_.emplace_back([this, begin] { run(false, begin); });
        return 0;
    }

    void stop() override {
        if (threads_.empty()) return;
        quit_ = true;
        lockStep_.release();
        for (auto& t : threads_) t.join();
        threads_.clear();
        writeOutput();
    }

    double ioBufferDuration() const override {
        return static_cast<double>(options_.framesPerCallback) / params_.sampleRate;
    }

private:
    void run(bool capture, std::chrono::steady_clock::time_point begin) {
        const std::size_t frames = options_.framesPerCallback;
        std::vector<std::int16_t> buf(frames * params_.channels);
        const auto period = std::chrono::nanoseconds(1'000'000'000ull * frames / params_.sampleRate);
        for (std::uint64_t n = 0; !quit_; ++n) {
            if (options_.realTime) {
                std::this_thread::sleep_until(begin + period * (n + 1));
            } else {
                lockStep_.arrive(quit_);
            }
            if (quit_) break;
            if (capture) {
                readInput(buf);
                if (params_.input) params_.input(buf.data(), frames);
            } else {
                std::fill(buf.begin(), buf.end(), 0);
                if (!params_.render || params_.render(buf.data(), frames)) keepPlayed(buf);
            }
        }
    }

    void readInput(std::vector<std::int16_t>& buf) {
        if (options_.inputPath.empty()) {
            std::fill(buf.begin(), buf.end(), 0);
            return;
        }
        FileMedia& m = media();
        std::lock_guard lock(m.mutex);
        const std::size_t channels = params_.channels;
        for (std::size_t i = 0; i < buf.size() / channels; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                std::int16_t v = 0;
                if (m.inputPos < m.input.size() / m.inputChannels)
                    v = m.input[m.inputPos * m.inputChannels + (m.inputChannels == 1 ? 0 : c % m.inputChannels)];
                buf[i * channels + c] = v;
            }
            ++m.inputPos;
        }
    }

    void keepPlayed(const std::vector<std::int16_t>& buf) {
        if (options_.outputPath.empty()) {
            playedWithoutFile_ += buf.size() / params_.channels;
            return;
        }
        FileMedia& m = media();
        std::lock_guard lock(m.mutex);
        m.played.insert(m.played.end(), buf.begin(), buf.end());
        m.playedRate = params_.sampleRate;
        m.playedChannels = params_.channels;
    }

    void writeOutput() {
        if (options_.outputPath.empty() || !(params_.direction & Playback)) return;
        WavAudio audio;
        {
            FileMedia& m = media();
            std::lock_guard lock(m.mutex);
            audio.sampleRate = m.playedRate;
            audio.channels = m.playedChannels;
            audio.samples = m.played;
        }
        std::string error;
        if (!writeWavFile(options_.outputPath, audio, &error))
            log::writef(log::Level::Error, "audio output %s not written: %s", options_.outputPath.c_str(),
                        error.c_str());
    }

public:
    static std::atomic<std::size_t> playedWithoutFile_;

private:
    UnitParams params_;
    FileBackendOptions options_;
    LockStep lockStep_;
    std::atomic<bool> quit_{false};
    std::vector<std::thread> threads_;
};

std::atomic<std::size_t> FileUnit::playedWithoutFile_{0};

}  // namespace

void resetFileBackend() {
    FileMedia& m = media();
    std::lock_guard lock(m.mutex);
    m.inputPath.clear();
    m.input.clear();
    m.inputPos = 0;
    m.played.clear();
    FileUnit::playedWithoutFile_ = 0;
}

std::size_t filePlayedFrames() {
    FileMedia& m = media();
    std::lock_guard lock(m.mutex);
    return m.played.size() / (m.playedChannels ? m.playedChannels : 1) + FileUnit::playedWithoutFile_;
}

std::unique_ptr<AudioUnit> createFileUnit(UnitParams params, const FileBackendOptions& options, std::string* error) {
    if (params.sampleRate == 0 || params.channels == 0 || options.framesPerCallback == 0) {
        if (error) *error = "bad audio format";
        return nullptr;
    }
    if (!options.inputPath.empty() && (params.direction & Capture)) {
        FileMedia& m = media();
        std::lock_guard lock(m.mutex);
        if (m.inputPath != options.inputPath) {
            WavResult r = readWavFile(options.inputPath);
            if (!r.audio) {
                if (error) *error = options.inputPath + ": " + r.error;
                return nullptr;
            }
            if (r.audio->sampleRate != params.sampleRate) {
                if (error)
                    *error = options.inputPath + ": " + std::to_string(r.audio->sampleRate) + " Hz, the call runs at " +
                             std::to_string(params.sampleRate) + " Hz";
                return nullptr;
            }
            m.inputPath = options.inputPath;
            m.input = std::move(r.audio->samples);
            m.inputChannels = r.audio->channels;
            m.inputPos = 0;
        }
    }
    return std::make_unique<FileUnit>(std::move(params), options);
}

}  // namespace pv::audio
