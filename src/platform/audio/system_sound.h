// System sounds: short sound files registered by path and played by id.
// Plays are recorded (the front end plays them through its sound output).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pv {

using SystemSoundID = std::uint32_t;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 0x00000FFF;

// 0 (success) and a non-zero status when the file is missing or unreadable.
int AudioServicesCreateSystemSoundID(const std::string& path, SystemSoundID* outID);
void AudioServicesDisposeSystemSoundID(SystemSoundID id);
void AudioServicesPlaySystemSound(SystemSoundID id);

// The file names of the sounds played so far, in order ("vibrate" for the
// vibration); and the hook through which the front end plays them.
std::vector<std::string> playedSystemSounds();
void clearPlayedSystemSounds();
void setSystemSoundPlayer(std::function<void(const std::string& path)> player);

}  // namespace pv
