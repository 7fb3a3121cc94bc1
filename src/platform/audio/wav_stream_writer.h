// A 16-bit PCM WAV file written as its samples come, for recordings of any
// length: nothing is kept in memory, and sync() brings the header's sizes up
// to date, so the file is a valid WAV after every sync and after close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pv {

class WavStreamWriter {
public:
    WavStreamWriter() = default;
    ~WavStreamWriter() { close(); }
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Creates the file anew (an empty WAV of that format); false with the reason.
    bool open(const std::string& path, unsigned sampleRate, unsigned channels, std::string* error = nullptr);
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    unsigned sampleRate() const { return sampleRate_; }
    unsigned channels() const { return channels_; }
    std::uint64_t frames() const { return channels_ ? dataBytes_ / (2u * channels_) : 0; }

    // Appends interleaved samples; false with the reason when the file
    // refuses them or they would take it past the format's 4 GiB.
    bool append(const std::int16_t* samples, std::size_t count, std::string* error = nullptr);
    // Writes the sizes into the header and hands everything to the system.
    bool sync(std::string* error = nullptr);
    // sync, then close; the writer can open another file afterwards.
    bool close(std::string* error = nullptr);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    unsigned sampleRate_ = 0;
    unsigned channels_ = 0;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace pv
