/*
 * Reads and writes RIFF/WAVE files of 16-bit PCM. parseWav walks the little-endian chunk list
 * after the 12-byte RIFF header. It takes the format from the fmt chunk and returns at the first
 * data chunk after it. readWavFile adds file reading and puts the path in front of errors.
 * encodeWav builds a fixed 44-byte header followed by the samples, and writeWavFile hands those
 * bytes to writeWholeFile.
 */
#include "platform/audio/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/whole_file.h"

namespace pv {
namespace {

// Little-endian reads; the caller must keep four, or two, bytes readable at p.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Appends the least significant byte first, as RIFF stores its numbers.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

WavResult failure(std::string why) { return {std::nullopt, std::move(why)}; }

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

WavResult parseWav(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return failure("not a RIFF/WAVE file");
    std::optional<WavAudio> format;
    std::size_t pos = 12;
    // Each chunk is a 4-byte tag, a 4-byte size and the body; fewer than 8 bytes left ends the
    // walk.
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::uint32_t size = le32(chunk + 4);
        const std::size_t bodyStart = pos + 8;
        // A writer that stopped early leaves a data size larger than the file: take what is there.
        const std::size_t available = bytes.size() - bodyStart;
        const std::size_t bodySize = size > available ? available : size;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (bodySize < 16) return failure("format chunk too short");
            const std::uint8_t* f = bytes.data() + bodyStart;
            std::uint16_t tag = le16(f);
            const unsigned channels = le16(f + 2);
            const unsigned rate = le32(f + 4);
            const unsigned bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE keeps the real format in the first two bytes of its subformat
            // GUID, at offset 24 of the fmt body. A body too short for that keeps tag 0xFFFE and
            // is refused.
            if (tag == kFormatExtensible && bodySize >= 26) tag = le16(f + 24);
            if (tag != kFormatPcm) return failure("not linear PCM (format " + std::to_string(tag) + ")");
            if (bits != 16) return failure("not 16-bit samples (" + std::to_string(bits) + " bits)");
            if (channels == 0 || channels > 8) return failure("bad channel count " + std::to_string(channels));
            if (rate == 0 || rate > 384000) return failure("bad sample rate " + std::to_string(rate));
            format = WavAudio{rate, channels, {}};
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return failure("data before the format chunk");
            WavAudio audio = *format;
            const std::size_t frameBytes = 2 * audio.channels;
            // Only whole frames are kept: a 1003-byte stereo body gives 1003 / 4 = 250 frames,
            // which is 500 samples.
            const std::size_t count = bodySize / frameBytes * audio.channels;
            audio.samples.resize(count);
            const std::uint8_t* d = bytes.data() + bodyStart;
            for (std::size_t i = 0; i < count; ++i) audio.samples[i] = std::int16_t(le16(d + 2 * i));
            return {std::move(audio), {}};
        }
        // An odd-sized body is followed by one pad byte, which is skipped here.
        pos = bodyStart + bodySize + (bodySize & 1);
    }
    return failure(format ? "no data chunk" : "no format chunk");
}

WavResult readWavFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure("cannot open " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavResult r = parseWav(bytes);
    if (!r.audio) r.error = path + ": " + r.error;
    return r;
}

std::vector<std::uint8_t> encodeWav(const WavAudio& audio) {
    // The header is 12 bytes for RIFF/WAVE, 24 for the fmt chunk and 8 for the data chunk header.
    // The RIFF size counts everything after its first 8 bytes, so it is 36 + dataBytes.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(audio.samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, kFormatPcm);
    put16(out, static_cast<std::uint16_t>(audio.channels));
    put32(out, audio.sampleRate);
    // Byte rate and block align for 16-bit samples: 8000 Hz mono gives 16000 bytes per second and
    // 2-byte frames.
    put32(out, audio.sampleRate * audio.channels * 2);
    put16(out, static_cast<std::uint16_t>(audio.channels * 2));
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (std::int16_t s : audio.samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

bool writeWavFile(const std::string& path, const WavAudio& audio, std::string* error) {
    const std::vector<std::uint8_t> bytes = encodeWav(audio);
    std::string why;
    if (writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
        return true;
    // The reason is stored only when the caller passed a place for it.
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
}

}  // namespace pv
