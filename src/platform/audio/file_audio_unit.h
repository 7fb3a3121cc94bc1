// The WAV-file back end's shared state and its units (see audio_unit.h).
#pragma once

#include "platform/audio/audio_unit.h"

namespace pv::audio {

std::unique_ptr<AudioUnit> createFileUnit(UnitParams params, const FileBackendOptions& options, std::string* error);
// Forgets the recording and the input position (a new back end choice).
void resetFileBackend();

}  // namespace pv::audio
