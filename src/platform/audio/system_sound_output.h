// Plays system sounds (key clicks, the ring) on the sound output the
// application chose (ALSA, or WAV files in tests): each play decodes the
// file once, opens a playback unit at the file's rate and closes it on the
// main loop once the sound has played. A sound that cannot be read or a
// device that cannot be opened is logged once and skipped.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_unit.h"
#include "platform/audio/wav_file.h"
#include "core/run_loop.h"

namespace pv::audio {

class SystemSoundOutput {
public:
    explicit SystemSoundOutput(RunLoop& loop);
    ~SystemSoundOutput();
    SystemSoundOutput(const SystemSoundOutput&) = delete;
    SystemSoundOutput& operator=(const SystemSoundOutput&) = delete;

    // Becomes the player of AudioServicesPlaySystemSound (until destroyed).
    void install();
    // Plays the file (from the main thread).
    void play(const std::string& path);
    // Sounds still playing.
    std::size_t playing() const;

private:
    struct Voice;
    std::shared_ptr<const WavAudio> load(const std::string& path);
    void finished(Voice* voice);

    RunLoop& loop_;
    std::map<std::string, std::shared_ptr<const WavAudio>> decoded_;
    std::map<std::string, std::string> refused_;
    std::vector<std::unique_ptr<Voice>> playing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool installed_ = false;
};

}  // namespace pv::audio
