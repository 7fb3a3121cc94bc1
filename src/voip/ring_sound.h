// The ring as a system sound: made from a WAV resource of the bundle, played
// as an alert, disposed of when the softphone goes down. Until the platform
// layer plays sounds, a play is counted and logged; the counts let tests see
// the ring.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pv::ring_sound {

// The platform's vibrate sound, used when the ring file cannot be loaded.
inline constexpr unsigned kVibrateSoundId = 4095;

// A new sound id for a readable PCM WAV file; nullopt otherwise.
std::optional<unsigned> createSystemSound(const std::filesystem::path& file);
void playAlertSound(unsigned id);
void disposeSystemSound(unsigned id);

// How many alerts have been played since the process started (any id).
std::uint64_t alertsPlayed();

}  // namespace pv::ring_sound
