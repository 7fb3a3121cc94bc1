#include "platform/audio/file_audio_unit.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/wav_file.h"
#include "platform/audio/wav_stream_writer.h"
#include "core/log.h"

namespace pv::audio {

namespace {

// What outlives a unit: the input still to capture and the output file
// everything played goes to, so a unit rebuilt after a route change goes on
// where the last one stopped. What is played is written as it plays.
struct FileMedia {
    std::mutex mutex;
    std::string inputPath;  // the file the input came from
    std::vector<std::int16_t> input;
    std::size_t inputPos = 0;
    unsigned inputChannels = 1;
    WavStreamWriter output;
    std::size_t playedFrames = 0;
    bool outputFailed = false;  // logged once; nothing more is written
};

FileMedia& media() {
    static FileMedia* m = new FileMedia;
    return *m;
}

// The output file for a unit that plays: opened by the first such unit, in
// its format. False when this unit's sound cannot go there (logged).
bool prepareOutput(const UnitParams& params, const std::string& path) {
    FileMedia& m = media();
    std::lock_guard lock(m.mutex);
    if (!m.output.isOpen() || m.output.path() != path) {
        std::string error;
        m.outputFailed = !m.output.open(path, params.sampleRate, params.channels, &error);
        if (m.outputFailed) {
            log::writef(log::Level::Error, "audio output not written: %s", error.c_str());
            return false;
        }
    }
    if (m.outputFailed) return false;
    if (m.output.sampleRate() != params.sampleRate || m.output.channels() != params.channels) {
        log::writef(log::Level::Error, "audio output %s holds %u Hz, %u channel(s): a sound of %u Hz, %u channel(s) is not written to it",
                    path.c_str(), m.output.sampleRate(), m.output.channels(), params.sampleRate, params.channels);
        return false;
    }
    return true;
}

class FileUnit final : public AudioUnit {
public:
    FileUnit(UnitParams p, FileBackendOptions o, bool writesOutput)
        : params_(std::move(p)), options_(std::move(o)), writesOutput_(writesOutput) {}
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
        if (!writesOutput_) {
            playedWithoutFile_ += buf.size() / params_.channels;
            return;
        }
        FileMedia& m = media();
        std::lock_guard lock(m.mutex);
        m.playedFrames += buf.size() / params_.channels;
        if (m.outputFailed) return;
        std::string error;
        if (!m.output.append(buf.data(), buf.size(), &error)) {
            m.outputFailed = true;
            log::writef(log::Level::Error, "audio output stopped: %s", error.c_str());
        }
    }

    // Every stop leaves a whole WAV file: its header counts what was played.
    void writeOutput() {
        if (!writesOutput_ || !(params_.direction & Playback)) return;
        FileMedia& m = media();
        std::lock_guard lock(m.mutex);
        std::string error;
        if (!m.output.sync(&error))
            log::writef(log::Level::Error, "audio output %s not updated: %s", m.output.path().c_str(), error.c_str());
    }

public:
    static std::atomic<std::size_t> playedWithoutFile_;

private:
    UnitParams params_;
    FileBackendOptions options_;
    const bool writesOutput_;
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
    std::string error;
    if (!m.output.close(&error)) log::writef(log::Level::Error, "audio output: %s", error.c_str());
    m.playedFrames = 0;
    m.outputFailed = false;
    FileUnit::playedWithoutFile_ = 0;
}

std::size_t filePlayedFrames() {
    FileMedia& m = media();
    std::lock_guard lock(m.mutex);
    return m.playedFrames + FileUnit::playedWithoutFile_;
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
    const bool writesOutput =
        !options.outputPath.empty() && (params.direction & Playback) && prepareOutput(params, options.outputPath);
    return std::make_unique<FileUnit>(std::move(params), options, writesOutput);
}

}  // namespace pv::audio
