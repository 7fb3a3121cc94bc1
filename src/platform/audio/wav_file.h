// 16-bit linear PCM in RIFF/WAVE files: what tests, tools and the file audio
// back end read and write. Other sample formats are refused with a message,
// never guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pv {

struct WavAudio {
    unsigned sampleRate = 8000;
    unsigned channels = 1;
    std::vector<std::int16_t> samples;  // interleaved when channels > 1

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// The reason a file could not be read, or nothing.
struct WavResult {
    std::optional<WavAudio> audio;
    std::string error;
};

WavResult parseWav(const std::vector<std::uint8_t>& bytes);
WavResult readWavFile(const std::string& path);

std::vector<std::uint8_t> encodeWav(const WavAudio& audio);
// Writes the file whole as one a user named (writeWholeFile): it stays the
// file it was, its other names included.
bool writeWavFile(const std::string& path, const WavAudio& audio, std::string* error = nullptr);

}  // namespace pv
