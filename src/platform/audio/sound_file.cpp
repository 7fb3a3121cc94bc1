/*
 * Reads short CAF, AIFF and AIFF-C files into WavAudio. readSoundFile loads the whole file and
 * picks a parser by its first four bytes. Each parser walks a big-endian chunk list and needs the
 * format chunk (desc or COMM) before the sample chunk (data or SSND). It accepts only 16-bit
 * integer PCM with 1 to 8 channels at 1000 to 192000 Hz, and returns at the first sample chunk
 * with the sample count cut to whole frames. A chunk that claims more bytes than the file holds is
 * read only up to the end of the file.
 */
#include "platform/audio/sound_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pv {

namespace {

using Bytes = std::vector<std::uint8_t>;

WavResult failure(std::string why) { return {std::nullopt, std::move(why)}; }

// Reads size bytes starting at at as one big-endian number: bytes 01 02 with size 2 give 0x0102.
// The caller must keep at + size within b.
std::uint64_t bigEndian(const Bytes& b, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

bool startsWith(const Bytes& b, std::size_t at, const char* tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// 16-bit samples in either byte order.
std::vector<std::int16_t> samples(const Bytes& b, std::size_t at, std::size_t count, bool littleEndian) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The byte order only decides which byte of each pair is the low one. The pair is combined
        // in 16 bits and then cast to int16, so 0xFF 0xFE read little-endian becomes 0xFEFF, which
        // is -257.
        const std::uint8_t lo = b[at + 2 * i + (littleEndian ? 0 : 1)], hi = b[at + 2 * i + (littleEndian ? 1 : 0)];
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(hi << 8 | lo));
    }
    return out;
}

// The 80-bit extended float AIFF keeps its sample rate in.
double extended(const Bytes& b, std::size_t at) {
    // The sign bit is dropped and the bias 16383 removed. The 64-bit mantissa holds its integer
    // bit, so the value is mantissa × 2^(exponent − 63). For 44100, exponent 15 and mantissa
    // 0xAC44 << 48 give 0xAC44 × 2^0.
    const int exponent = static_cast<int>(bigEndian(b, at, 2) & 0x7fff) - 16383;
    const std::uint64_t mantissa = bigEndian(b, at + 2, 8);
    return std::ldexp(static_cast<double>(mantissa), exponent - 63);
}

}  // namespace

WavResult parseCafAudio(const Bytes& b) {
    if (!startsWith(b, 0, "caff")) return failure("not a CAF file");
    std::optional<WavAudio> format;
    bool littleEndian = false;
    // The file header is 8 bytes, then each chunk has a 4-byte type and an 8-byte size, so a chunk
    // header needs 12 bytes.
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint64_t size = bigEndian(b, at + 4, 8);
        const std::size_t body = at + 12;
        // A data chunk of size -1 runs to the end of the file.
        const std::size_t end = size == ~0ull ? b.size() : body + static_cast<std::size_t>(std::min<std::uint64_t>(size, b.size() - body));
        if (startsWith(b, at, "desc")) {
            if (end - body < 32) return failure("CAF description too short");
            // desc begins with the sample rate as a big-endian IEEE double. Its bits are read as
            // an integer and copied into a double.
            std::uint64_t rateBits = bigEndian(b, body, 8);
            double rate;
            std::memcpy(&rate, &rateBits, sizeof rate);
            if (!startsWith(b, body + 8, "lpcm")) return failure("CAF audio is not linear PCM");
            const auto flags = bigEndian(b, body + 12, 4);
            const auto channels = bigEndian(b, body + 24, 4), bits = bigEndian(b, body + 28, 4);
            // Flag bit 1 marks floating-point samples, which are refused. Flag bit 2 marks
            // little-endian samples.
            if ((flags & 1) || bits != 16 || channels == 0 || channels > 8 || rate < 1000 || rate > 192000)
                return failure("CAF audio is not 16-bit integer PCM");
            littleEndian = (flags & 2) != 0;
            format = WavAudio{static_cast<unsigned>(std::lround(rate)), static_cast<unsigned>(channels), {}};
        } else if (startsWith(b, at, "data")) {
            if (!format) return failure("CAF data before its description");
            if (end < body + 4) return failure("CAF data chunk too short");
            // For example, a 1004-byte data chunk holds (1004 − 4) / 2 = 500 samples. With 3
            // channels, the 2 samples of the partial frame are dropped, leaving 498.
            const std::size_t count = (end - body - 4) / 2;  // after the edit count
            format->samples = samples(b, body + 4, count - count % format->channels, littleEndian);
            return {std::move(format), {}};
        }
        if (size == ~0ull) break;
        at = end;
    }
    return failure("CAF file without audio data");
}

WavResult parseAiffAudio(const Bytes& b) {
    if (!startsWith(b, 0, "FORM") || !(startsWith(b, 8, "AIFF") || startsWith(b, 8, "AIFC")))
        return failure("not an AIFF file");
    std::optional<WavAudio> format;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::size_t size = static_cast<std::size_t>(bigEndian(b, at + 4, 4));
        const std::size_t body = at + 8, end = body + std::min(size, b.size() - body);
        if (startsWith(b, at, "COMM")) {
            // COMM holds channels (2 bytes), frame count (4), sample size (2) and the 10-byte
            // extended rate, 18 bytes in all. AIFF-C adds a 4-byte compression type, which must be
            // NONE or twos.
            if (end - body < 18) return failure("AIFF common chunk too short");
            const auto channels = bigEndian(b, body, 2), bits = bigEndian(b, body + 6, 2);
            const double rate = extended(b, body + 8);
            if (startsWith(b, 8, "AIFC") && (end - body < 22 || !(startsWith(b, body + 18, "NONE") || startsWith(b, body + 18, "twos"))))
                return failure("AIFF-C audio is compressed");
            if (bits != 16 || channels == 0 || channels > 8 || rate < 1000 || rate > 192000)
                return failure("AIFF audio is not 16-bit PCM");
            format = WavAudio{static_cast<unsigned>(std::lround(rate)), static_cast<unsigned>(channels), {}};
        } else if (startsWith(b, at, "SSND")) {
            if (!format) return failure("AIFF sound data before its format");
            if (end < body + 8) return failure("AIFF sound chunk too short");
            // SSND begins with a 4-byte offset and a 4-byte block size, and the samples start
            // offset bytes after those eight.
            const std::size_t offset = static_cast<std::size_t>(bigEndian(b, body, 4));
            const std::size_t start = body + 8 + offset;
            if (start > end) return failure("AIFF sound data offset past its chunk");
            const std::size_t count = (end - start) / 2;
            format->samples = samples(b, start, count - count % format->channels, false);
            return {std::move(format), {}};
        }
        at = end + (size & 1);  // chunks are padded to even sizes
    }
    return failure("AIFF file without sound data");
}

WavResult readSoundFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure("cannot open " + path);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that is neither CAF nor AIFF goes to parseWav, which gives its own reason when the
    // bytes are not a WAV either.
    if (startsWith(bytes, 0, "caff")) return parseCafAudio(bytes);
    if (startsWith(bytes, 0, "FORM")) return parseAiffAudio(bytes);
    return parseWav(bytes);
}

}  // namespace pv
