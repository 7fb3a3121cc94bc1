// Short sound files as the platform's sound services take them: WAV, Core
// Audio Format (CAF) and AIFF holding 16-bit linear PCM. Other encodings are
// refused with a message.
#pragma once

#include <string>

#include "platform/audio/wav_file.h"

namespace pv {

WavResult readSoundFile(const std::string& path);
WavResult parseCafAudio(const std::vector<std::uint8_t>& bytes);
WavResult parseAiffAudio(const std::vector<std::uint8_t>& bytes);

}  // namespace pv
