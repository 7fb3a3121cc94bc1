/*
 * Streams 16-bit PCM to a WAV file through stdio. open writes encodeWav's header for zero samples,
 * and append writes samples after it and counts their bytes. sync patches the RIFF and data sizes
 * into the header and returns to the end of the file. close syncs and then closes the file, and
 * the destructor calls close, so a file still open at destruction gets its sizes written.
 */
#include "platform/audio/wav_stream_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/audio/wav_file.h"

namespace pv {

namespace {

// The header encodeWav writes: the RIFF size at 4, the data size at 40.
constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 40;
constexpr std::uint64_t kHeaderBytes = 44;
// The RIFF size field is 36 + data bytes, so data is capped at 0xFFFFFFFF − 36 to keep that field
// within 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Reads errno, so it must be called before any other call that could change it.
std::string systemReason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool putLe32At(std::FILE* file, long offset, std::uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

bool WavStreamWriter::open(const std::string& path, unsigned sampleRate, unsigned channels, std::string* error) {
    // Any file already open is synced and closed first.
    close();
    if (sampleRate == 0 || channels == 0) return fail(error, "bad audio format for " + path);
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return fail(error, systemReason("cannot write", path));
    path_ = path;
    sampleRate_ = sampleRate;
    channels_ = channels;
    dataBytes_ = 0;
    const std::vector<std::uint8_t> header = encodeWav(WavAudio{sampleRate, channels, {}});
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0) {
        // The reason is taken before close(), which could overwrite errno.
        const std::string why = systemReason("cannot write", path);
        close();
        return fail(error, why);
    }
    return true;
}

bool WavStreamWriter::append(const std::int16_t* samples, std::size_t count, std::string* error) {
    if (!file_) return fail(error, "no audio output open");
    const std::uint64_t bytes = 2ull * count;
    if (dataBytes_ + bytes > kMaxDataBytes) return fail(error, path_ + " is full (a WAV file holds at most 4 GiB)");
    std::size_t written = 0;
    // On little-endian hosts the samples are already in file order and go out in one write.
    // Otherwise each sample is swapped and written in turn.
    if constexpr (std::endian::native == std::endian::little) {
        written = std::fwrite(samples, 2, count, file_);
    } else {
        for (; written < count; ++written) {
            const auto s = static_cast<std::uint16_t>(samples[written]);
            const unsigned char le[2] = {static_cast<unsigned char>(s), static_cast<unsigned char>(s >> 8)};
            if (std::fwrite(le, 1, 2, file_) != 2) break;
        }
    }
    // Only samples actually written are counted, so after a partial failure sync still describes
    // what the file holds.
    dataBytes_ += 2ull * written;
    if (written != count) return fail(error, systemReason("cannot write", path_));
    return true;
}

bool WavStreamWriter::sync(std::string* error) {
    if (!file_) return true;
    // Seeking back to the end lets the next append continue after the samples instead of writing
    // over the header.
    const bool ok = putLe32At(file_, kRiffSizeOffset, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes_)) &&
                    putLe32At(file_, kDataSizeOffset, static_cast<std::uint32_t>(dataBytes_)) &&
                    std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
    return ok || fail(error, systemReason("cannot update", path_));
}

bool WavStreamWriter::close(std::string* error) {
    if (!file_) return true;
    bool ok = sync(error);
    // A sync failure's reason is kept over a close failure's, and file_ is cleared either way.
    if (std::fclose(file_) != 0 && ok) ok = fail(error, systemReason("cannot close", path_));
    file_ = nullptr;
    return ok;
}

}  // namespace pv
