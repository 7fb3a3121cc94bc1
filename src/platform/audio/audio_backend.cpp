// The back end the application chose, and the units made from it.
#include <cstdlib>
#include <mutex>
#include <variant>

#include "platform/audio/alsa_audio_unit.h"
#include "platform/audio/audio_unit.h"
#include "platform/audio/file_audio_unit.h"
#include "core/log.h"

namespace pv::audio {

namespace {

struct Alsa {
    std::string device;
};

// Guards gBackend, which both the choosing functions and createUnit read or replace.
std::mutex gMutex;
// ALSA's default device is the choice until a use function runs.
std::variant<Alsa, FileBackendOptions> gBackend = Alsa{"default"};

}  // namespace

void useAlsaBackend(std::string device) {
    std::lock_guard lock(gMutex);
    gBackend = Alsa{std::move(device)};
}

void useFileBackend(FileBackendOptions options) {
    // Clears the file back end's input and recording before the new options are installed;
    // resetFileBackend locks the file state's own mutex, not gMutex.
    resetFileBackend();
    std::lock_guard lock(gMutex);
    gBackend = std::move(options);
}

std::string useBackendFromEnvironment() {
    const char* value = std::getenv("PARLAVOX_AUDIO");
    const std::string spec = value ? value : "";
    // rfind with position 0 only tests for a prefix.
    const bool fast = spec.rfind("file-fast:", 0) == 0;
    if (fast || spec.rfind("file:", 0) == 0) {
        // 10 and 5 are the lengths of "file-fast:" and "file:"; "file:in.wav:out.wav" leaves
        // "in.wav:out.wav", which the first colon splits into the input and output paths.
        const std::string rest = spec.substr(fast ? 10 : 5);
        const auto colon = rest.find(':');
        FileBackendOptions o;
        o.inputPath = rest.substr(0, colon);
        // Without a colon the output path stays empty and nothing played is written.
        if (colon != std::string::npos) o.outputPath = rest.substr(colon + 1);
        o.realTime = !fast;
        const std::string said = std::string("WAV files") + (fast ? " as fast as possible" : "") + ", in \"" +
                                 o.inputPath + "\", out \"" + o.outputPath + "\"";
        useFileBackend(std::move(o));
        return said;
    }
    // ALSA names hold colons of their own ("hw:1,0"): the rest is the name.
    std::string device = spec.rfind("alsa:", 0) == 0 ? spec.substr(5) : "";
    if (device.empty()) device = "default";
    // Warns only for a value that is neither empty nor "alsa" nor "alsa:"-prefixed; "alsa" and
    // "alsa:" alone both fall back to "default" without a warning.
    if (!spec.empty() && spec != "alsa" && spec.rfind("alsa:", 0) != 0)
        log::writef(log::Level::Warning,
                    "PARLAVOX_AUDIO=\"%s\" is not understood (alsa:DEVICE, file:IN.wav:OUT.wav or "
                    "file-fast:IN.wav:OUT.wav); ALSA's default device is used",
                    spec.c_str());
    useAlsaBackend(device);
    return "ALSA device \"" + device + "\"";
}

bool usingFileBackend() {
    std::lock_guard lock(gMutex);
    return std::holds_alternative<FileBackendOptions>(gBackend);
}

std::unique_ptr<AudioUnit> createUnit(UnitParams params, std::string* error) {
    std::variant<Alsa, FileBackendOptions> backend;
    {
        std::lock_guard lock(gMutex);
        // The choice is copied under the lock and the unit is built after it is released, so
        // opening a device or reading a WAV file does not hold gMutex.
        backend = gBackend;
    }
    if (const auto* file = std::get_if<FileBackendOptions>(&backend))
        return createFileUnit(std::move(params), *file, error);
    return createAlsaUnit(std::move(params), std::get<Alsa>(backend).device, error);
}

std::unique_ptr<AudioUnit> createSilentUnit(UnitParams params) {
    // Default options with no paths read and write no file, so the unit moves silence at real-time
    // pace in 160-frame chunks.
    FileBackendOptions silent;
    return createFileUnit(std::move(params), silent, nullptr);
}

}  // namespace pv::audio
