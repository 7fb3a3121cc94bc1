/*
 * Keeps a registry of system sounds under one mutex: ids map to file paths, each play is recorded
 * by file name, and a hook set by the front end receives the path to play.
 */
#include "platform/audio/system_sound.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace pv {

namespace {
std::mutex mutex;
std::map<SystemSoundID, std::string> sounds;
// Ids count up from 4097 and are never reused, so they never equal kSystemSoundID_Vibrate, and a
// disposed id stays unknown to play.
SystemSoundID nextId = 4096 + 1;
std::vector<std::string> played;
std::function<void(const std::string&)> player;
}  // namespace

int AudioServicesCreateSystemSoundID(const std::string& path, SystemSoundID* outID) {
    std::error_code ec;
    // On failure the registry is untouched and outID keeps its old value.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return -43;  // file not found
    std::lock_guard lock(mutex);
    SystemSoundID id = nextId++;
    sounds[id] = path;
    if (outID) *outID = id;
    return 0;
}

void AudioServicesDisposeSystemSoundID(SystemSoundID id) {
    std::lock_guard lock(mutex);
    sounds.erase(id);
}

void AudioServicesPlaySystemSound(SystemSoundID id) {
    std::string path;
    std::function<void(const std::string&)> p;
    {
        std::lock_guard lock(mutex);
        if (id == kSystemSoundID_Vibrate) {
            played.push_back("vibrate");
            return;
        }
        auto it = sounds.find(id);
        if (it == sounds.end()) return;
        path = it->second;
        played.push_back(std::filesystem::path(path).filename().string());
        p = player;
    }
    // The hook is copied under the lock and called outside it, so a player may call back into
    // these functions without deadlocking.
    if (p) p(path);
}

std::vector<std::string> playedSystemSounds() {
    std::lock_guard lock(mutex);
    return played;
}

void clearPlayedSystemSounds() {
    std::lock_guard lock(mutex);
    played.clear();
}

void setSystemSoundPlayer(std::function<void(const std::string&)> p) {
    std::lock_guard lock(mutex);
    player = std::move(p);
}

}  // namespace pv
