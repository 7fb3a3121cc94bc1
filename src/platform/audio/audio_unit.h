// The sound hardware as the audio device sees it: a unit that, once started,
// calls back with the samples it recorded and for the samples to play, each
// in chunks of its own size, on a thread per direction (ALSA) or one (files).
// Two back ends: ALSA (the desktop's sound through ALSA's default device,
// or a device named by the user) and WAV files (tests and headless runs). The application picks one before
// the SIP stack starts; ALSA is the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pv::audio {

enum Direction : unsigned { Capture = 1, Playback = 2, CaptureAndPlayback = 3 };

struct UnitParams {
    unsigned direction = CaptureAndPlayback;
    unsigned sampleRate = 8000;
    unsigned channels = 1;
    // Capture thread: interleaved samples, `frames` frames of them.
    std::function<void(const std::int16_t* samples, std::size_t frames)> input;
    // Playback thread: fill `frames` frames; false when nothing was rendered
    // (the stream is stopping): silence is played and no output keeps it.
    std::function<bool(std::int16_t* samples, std::size_t frames)> render;
};

class AudioUnit {
public:
    virtual ~AudioUnit() = default;
    // Starts the callback threads; a platform status (0 for success, negative otherwise).
    virtual int start() = 0;
    // Ends the callback threads; no callback runs once it returns.
    virtual void stop() = 0;
    // Seconds of audio per callback, and what the hardware adds on each side.
    virtual double ioBufferDuration() const = 0;
    virtual double inputLatency() const { return 0; }
    virtual double outputLatency() const { return 0; }
};

// The WAV-file back end. Capture reads the input file (mono or the unit's
// channel count, at the unit's rate) and then silence; playback goes to the
// output file as it plays: one file for everything played since the back
// end was chosen, in the format of the first unit that plays (a unit of
// another format is left out, logged), its header brought up to date each
// time a unit stops. Without files it records
// silence and plays into nothing. Each chunk is one I/O cycle on one thread,
// capture first, then playback, as on a phone's duplex unit; real-time
// pacing sleeps a chunk's time per cycle, otherwise cycles run as fast as they can.
struct FileBackendOptions {
    std::string inputPath;
    std::string outputPath;
    bool realTime = true;
    unsigned framesPerCallback = 160;
};

void useAlsaBackend(std::string device = "default");
void useFileBackend(FileBackendOptions options);
// The back end from PARLAVOX_AUDIO: "alsa:DEVICE" (an ALSA device name such
// as "hw:1,0" or "null"), "file:IN.wav:OUT.wav" (either may be empty;
// "file-fast:" for as-fast-as-possible), else ALSA's default device (with a
// warning for a value it does not understand). Returns the choice in words.
std::string useBackendFromEnvironment();
bool usingFileBackend();

// Makes a unit of the chosen back end, or null with the reason.
std::unique_ptr<AudioUnit> createUnit(UnitParams params, std::string* error);
// A unit that keeps time and moves silence, for when the hardware cannot be
// opened: the call goes on without sound.
std::unique_ptr<AudioUnit> createSilentUnit(UnitParams params);

// The frames the file back end played so far (all units since it was chosen).
std::size_t filePlayedFrames();

}  // namespace pv::audio
