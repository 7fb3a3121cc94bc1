// The ALSA back end's units (see audio_unit.h).
#pragma once

#include "platform/audio/audio_unit.h"

namespace pv::audio {

// Opens the device for the unit's directions; null with ALSA's reason when it cannot.
std::unique_ptr<AudioUnit> createAlsaUnit(UnitParams params, const std::string& device, std::string* error);

}  // namespace pv::audio
