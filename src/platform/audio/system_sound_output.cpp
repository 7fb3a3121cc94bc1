/*
 * Turns system-sound plays into audio output. install hooks the player and moves each play onto
 * the main loop. load decodes a file once and caches either the samples or the refusal. play opens
 * a playback unit whose render callback copies the samples out. When a voice runs out of samples,
 * the callback posts finished to the loop, which stops the unit and frees the voice. Queued
 * closures hold alive_ only weakly, so any that run after destruction do nothing.
 */
#include "platform/audio/system_sound_output.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/audio/sound_file.h"
#include "platform/audio/system_sound.h"
#include "core/log.h"

namespace pv::audio {

struct SystemSoundOutput::Voice {
    std::shared_ptr<const WavAudio> sound;
    std::unique_ptr<AudioUnit> unit;
    std::size_t position = 0;        // playback thread only
    // Set by the first render call that reaches the end, so finished is posted only once per
    // voice.
    std::atomic<bool> done{false};
};

SystemSoundOutput::SystemSoundOutput(RunLoop& loop) : loop_(loop) {}

SystemSoundOutput::~SystemSoundOutput() {
    if (installed_) setSystemSoundPlayer(nullptr);
    // Expiring alive_ before stopping the units makes closures still queued on the loop skip play
    // and finished for this object.
    alive_.reset();
    for (auto& p : playing_) p->unit->stop();
}

void SystemSoundOutput::install() {
    installed_ = true;
    std::weak_ptr<bool> alive = alive_;
    setSystemSoundPlayer([this, alive](const std::string& path) {
        // Plays may come from any thread; units are opened on the main loop.
        performOnMainThread([this, alive, path] {
            if (!alive.expired()) play(path);
        }, false);
    });
}

std::shared_ptr<const WavAudio> SystemSoundOutput::load(const std::string& path) {
    if (auto it = decoded_.find(path); it != decoded_.end()) return it->second;
    if (refused_.count(path)) return nullptr;
    WavResult read = readSoundFile(path);
    if (!read.audio) {
        log::writef(log::Level::Warning, "sound %s not played: %s", path.c_str(), read.error.c_str());
        // Refusals are remembered per path, so a bad file is read and logged only once.
        refused_[path] = read.error;
        return nullptr;
    }
    auto sound = std::make_shared<const WavAudio>(std::move(*read.audio));
    decoded_[path] = sound;
    return sound;
}

void SystemSoundOutput::play(const std::string& path) {
    std::shared_ptr<const WavAudio> sound = load(path);
    if (!sound || sound->samples.empty()) return;
    auto playback = std::make_unique<Voice>();
    playback->sound = sound;
    Voice* raw = playback.get();
    std::weak_ptr<bool> alive = alive_;
    UnitParams params;
    params.direction = Direction::Playback;
    params.sampleRate = sound->sampleRate;
    params.channels = sound->channels;
    params.render = [this, raw, alive](std::int16_t* out, std::size_t frames) {
        const std::vector<std::int16_t>& all = raw->sound->samples;
        const std::size_t wanted = frames * raw->sound->channels;
        // Copies what is left and pads the rest with silence. For example, stereo with 1000
        // samples, position 900 and 256 frames wants 512 samples, copies 100 and zeroes 412.
        const std::size_t n = std::min(wanted, all.size() - raw->position);
        std::memcpy(out, all.data() + raw->position, n * sizeof(std::int16_t));
        std::memset(out + n, 0, (wanted - n) * sizeof(std::int16_t));
        raw->position += n;
        if (raw->position >= all.size() && !raw->done.exchange(true)) {
            // The unit cannot stop itself from its own thread.
            loop_.post([this, raw, alive] {
                if (!alive.expired()) finished(raw);
            });
        }
        return true;
    };
    std::string error;
    playback->unit = createUnit(std::move(params), &error);
    if (!playback->unit) {
        // The "device" entry logs a failure to open output only on the first failure in a row. A
        // later success erases it, so the next failure is logged again.
        if (!refused_.count("device")) log::writef(log::Level::Warning, "sound output unavailable: %s", error.c_str());
        refused_["device"] = error;
        return;
    }
    refused_.erase("device");
    // If the unit does not start, the voice and its unit are destroyed on return.
    if (playback->unit->start() != 0) {
        log::writef(log::Level::Warning, "sound output did not start for %s", path.c_str());
        return;
    }
    playing_.push_back(std::move(playback));
}

void SystemSoundOutput::finished(Voice* voice) {
    // The voice is found by address, and a voice no longer in the list is ignored.
    auto it = std::find_if(playing_.begin(), playing_.end(), [&](auto& p) { return p.get() == voice; });
    if (it == playing_.end()) return;
    (*it)->unit->stop();
    playing_.erase(it);
}

std::size_t SystemSoundOutput::playing() const { return playing_.size(); }

}  // namespace pv::audio
