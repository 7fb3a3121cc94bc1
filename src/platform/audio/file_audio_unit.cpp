#include "platform/audio/file_audio_unit.h"

#include <atomic>
#include <chrono>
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

class FileUnit final : public AudioUnit {
public:
    FileUnit(UnitParams p, FileBackendOptions o) : params_(std::move(p)), options_(std::move(o)) {}
    ~FileUnit() override { stop(); }

    int start() override {
        if (io_.joinable()) return 0;
        quit_ = false;
        io_ = std::thread([this] { run(); });
        return 0;
    }

    void stop() override {
        if (!io_.joinable()) return;
        quit_ = true;
        io_.join();
        writeOutput();
    }

    double ioBufferDuration() const override {
        return static_cast<double>(options_.framesPerCallback) / params_.sampleRate;
    }

private:
    // One I/O cycle per chunk, as a phone's duplex audio unit runs them: the
    // chunk just recorded is delivered, then the next chunk to play is
    // rendered. Capture and playback on threads of their own would take
    // turns in whatever order the scheduler picks, so a call's port would
    // now and then see two captures between two renders and keep a chunk
    // more of sound buffered for the rest of the call.
    void run() {
        const std::size_t frames = options_.framesPerCallback;
        std::vector<std::int16_t> captured(frames * params_.channels), played(frames * params_.channels);
        const auto period = std::chrono::nanoseconds(1'000'000'000ull * frames / params_.sampleRate);
        const auto begin = std::chrono::steady_clock::now();
        for (std::uint64_t n = 0; !quit_; ++n) {
            if (options_.realTime) std::this_thread::sleep_until(begin + period * (n + 1));
            if (quit_) break;
            if (params_.direction & Capture) {
                readInput(captured);
                if (params_.input) params_.input(captured.data(), frames);
            }
            if (quit_) break;
            if (params_.direction & Playback) {
                std::fill(played.begin(), played.end(), 0);
                if (!params_.render || params_.render(played.data(), frames)) keepPlayed(played);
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
    std::atomic<bool> quit_{false};
    std::thread io_;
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
