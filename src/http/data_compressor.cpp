/*
 * Gzip coding over zlib in both directions. Each coder object owns one z_stream between
 * setupStream and closeStream, and its piece methods collect as much output as zlib yields for one
 * input piece, growing the buffer as needed. The decompressor also counts the bytes each stream
 * produces against a limit shared by the whole process. The one-shot helpers build a fresh coder
 * for each call. The two file helpers share codeFile, which reads the source in fixed chunks and
 * streams each coded piece into the destination file.
 */
#include "http/data_compressor.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/file_content.h"
#include "core/whole_file.h"
#include "http/http_errors.h"

namespace pv {

namespace {

// Bytes read from the source on each pass of codeFile's loop (256 KiB).
constexpr std::size_t kFileChunk = 262144;
// The inflate limit shared by every decompressor in the process, 256 MiB by default; it is atomic
// so it can be changed while other threads inflate, and each stream compares it with its own
// produced_ count.
std::atomic<std::uint64_t> gMaximumInflated{256ull << 20};

// Growth of at least a little, so one-byte pieces still make progress.
std::size_t growthFor(std::size_t length) { return std::max<std::size_t>(length / 2, 64); }

// Wraps a failure as a CompressionError; when an underlying error is given, its userInfo is
// copied, its domain and code are added, and the result is nested under kUnderlyingErrorKey.
Error fileError(const std::string& description, std::optional<Error> underlying = std::nullopt) {
    Error e = requestError(CompressionError, description);
    if (underlying) {
        Dictionary u = underlying->userInfo;
        u.set("domain", underlying->domain);
        u.set("code", static_cast<long long>(underlying->code));
        e.userInfo.set(kUnderlyingErrorKey, Value(std::move(u)));
    }
    return e;
}

// The source coded chunk by chunk into the destination, the program's own
// file, replaced whole (writeOwnFile): a coding or disk failure leaves what
// was there, under every name it has, and the error says why.
template <class Coder>
bool codeFile(const std::string& source, const std::string& destination, std::optional<Error>& error,
              const char* verb, bool compressing) {
    const std::string failed = std::string(verb) + " of " + source + " failed";
    if (!std::filesystem::exists(source)) {
        error = fileError(failed + " the file does not exist");
        return false;
    }
    std::ifstream in(source, std::ios::binary);
    bool begun = false;
    // Run by writeOwnFile with the destination's descriptor. begun is set only if writeOwnFile got
    // as far as calling this lambda, and that choice picks the message below. A returned string
    // marks the write as failed and says why; nullopt marks success.
    const FileContent coded = [&](int fd) -> std::optional<std::string> {
        begun = true;
        // The coder lives only for this write, so every file gets a fresh stream whose produced_
        // count starts at zero.
        auto coder = [] {
            if constexpr (std::is_same_v<Coder, PVDataCompressor>) return PVDataCompressor::compressor();
            else return PVDataDecompressor::decompressor();
        }();
        std::vector<std::uint8_t> buf(kFileChunk);
        bool finished = false;
        for (;;) {
            in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
            const std::size_t n = static_cast<std::size_t>(in.gcount());
            if (in.bad()) {
                error = fileError(failed + " because we were unable to read from the source data file");
                return "the source could not be read";
            }
            // A file whose size is a multiple of the chunk still ends its gzip stream.
            const bool last = n < buf.size() || in.peek() == std::char_traits<char>::eof();
            // An empty read ends decompression at once. Compression still makes one call with last
            // set: for an empty source, n is 0 and last is true on the first pass, so the result
            // is a complete empty gzip stream rather than no bytes.
            if (n == 0 && (!compressing || finished)) break;
            std::optional<Data> out;
            if constexpr (std::is_same_v<Coder, PVDataCompressor>) out = coder->compressBytes(buf.data(), n, error, last);
            else out = coder->uncompressBytes(buf.data(), n, error);
            // closeStream's own result is dropped here, so the coding error already set is the one
            // reported.
            if (error) {
                coder->closeStream();
                return "the source could not be coded";
            }
            std::size_t written = 0;
            if (out && !out->empty())
                if (const int e = writeAll(fd, {reinterpret_cast<const char*>(out->data()), out->size()}, written))
                    return stoppedAfter(written, out->size(), e);
            if (last) {
                finished = true;
                break;
            }
        }
        // Closing can still report a failure at the end of the stream; for the compressor, a
        // stream ended early does not count as one.
        if (auto e = coder->closeStream()) {
            error = e;
            return "the source could not be coded";
        }
        return std::nullopt;
    };
    std::string why;
    if (writeOwnFile(destination, coded, &why)) return true;
    // A coding failure has already filled error, so only a write failure is described here: a
    // creation failure when the lambda never ran, a write failure otherwise.
    if (!error) {
        error = fileError(failed + (begun ? " because we were unable to write to the destination data file "
                                          : " because we were unable to create the destination file ") +
                          destination + ": " + why);
        error->userInfo.set(kUnderlyingErrorKey, Value(why));
    }
    return false;
}

}  // namespace

// ---- inflate ----

std::unique_ptr<PVDataDecompressor> PVDataDecompressor::decompressor() {
    std::unique_ptr<PVDataDecompressor> d(new PVDataDecompressor);
    d->setupStream();
    return d;
}

// Releases zlib's state if the stream is still open, ignoring any error from ending it.
PVDataDecompressor::~PVDataDecompressor() {
    if (streamReady_) closeStream();
}

std::uint64_t PVDataDecompressor::maximumInflatedLength() { return gMaximumInflated; }
void PVDataDecompressor::setMaximumInflatedLength(std::uint64_t bytes) { gMaximumInflated = bytes; }

Error PVDataDecompressor::inflateErrorWithCode(int code) {
    char text[96];
    // The zlib status is printed narrowed to short, so zlib's negative codes keep their sign.
    std::snprintf(text, sizeof text, "Decompression of data failed with code %hi", static_cast<short>(code));
    return requestError(CompressionError, text);
}

std::optional<Error> PVDataDecompressor::setupStream() {
    if (streamReady_) return std::nullopt;
    zStream_ = z_stream{};
    // Window bits 47 are 15 plus 32: the largest window, with zlib detecting a gzip or a zlib
    // header on its own.
    const int status = inflateInit2(&zStream_, 47);
    if (status != Z_OK) return inflateErrorWithCode(status);
    streamReady_ = true;
    // The inflate limit counts per stream, so a new stream starts again from zero.
    produced_ = 0;
    return std::nullopt;
}

std::optional<Error> PVDataDecompressor::closeStream() {
    if (!streamReady_) return std::nullopt;
    // The flag is cleared first, so the destructor never calls inflateEnd a second time, even
    // after a failing end.
    streamReady_ = false;
    const int status = inflateEnd(&zStream_);
    if (status != Z_OK) return inflateErrorWithCode(status);
    return std::nullopt;
}

std::optional<Data> PVDataDecompressor::uncompressBytes(const std::uint8_t* bytes, std::size_t length,
                                                        std::optional<Error>& error) {
    if (length == 0) return std::nullopt;
    // A stream closed after earlier use is opened again here, which also resets produced_.
    if (!streamReady_) {
        if (auto e = setupStream()) {
            error = e;
            return std::nullopt;
        }
    }
    // The buffer starts at 1.5 times the input: 1,000 bytes get 1,500. Each time it fills,
    // growthFor(length) is added, here 500 bytes, and never less than 64.
    Data out(length + length / 2);
    zStream_.next_in = const_cast<Bytef*>(bytes);
    zStream_.avail_in = static_cast<uInt>(length);
    std::size_t written = 0;
    // Until the piece is taken and zlib holds nothing more back: a window that
    // came back full may leave output inside zlib even with no input left.
    for (;;) {
        if (written >= out.size()) out.resize(out.size() + growthFor(length));
        zStream_.next_out = out.data() + written;
        zStream_.avail_out = static_cast<uInt>(out.size() - written);
        const int status = inflate(&zStream_, Z_NO_FLUSH);
        // written counts every byte this call has produced so far, because next_out always resumes
        // at out.data() + written.
        written = out.size() - zStream_.avail_out;
        // The limit covers earlier pieces of the stream too, so even a small piece fails once the
        // running total passes it. The stream stays open, and produced_ is left unchanged.
        if (produced_ + written > gMaximumInflated) {
            char text[128];
            std::snprintf(text, sizeof text, "Decompression of data failed: more than %llu bytes",
                          static_cast<unsigned long long>(gMaximumInflated.load()));
            error = requestError(CompressionError, text);
            return std::nullopt;
        }
        // At the end of the gzip stream the loop stops even if input remains; those trailing bytes
        // are not inflated.
        if (status == Z_STREAM_END) break;
        // Nothing more to give without more input.
        if (status == Z_BUF_ERROR && zStream_.avail_in == 0) break;
        if (status != Z_OK) {
            error = inflateErrorWithCode(status);
            return std::nullopt;
        }
        // All input taken with space left over means zlib had nothing more to write for this
        // piece.
        if (zStream_.avail_in == 0 && zStream_.avail_out != 0) break;
    }
    // Only pieces that succeed count toward the stream's total.
    produced_ += written;
    out.resize(written);
    return out;
}

std::optional<Data> PVDataDecompressor::uncompressData(const Data& data, std::optional<Error>& error) {
    // A fresh stream for each call, so data must hold the whole stream; empty data returns nullopt
    // and leaves error unset.
    auto d = decompressor();
    std::optional<Error> e;
    auto out = d->uncompressBytes(data.data(), data.size(), e);
    if (e) {
        error = e;
        return std::nullopt;
    }
    return out;
}

bool PVDataDecompressor::uncompressDataFromFile(const std::string& source, const std::string& destination,
                                                std::optional<Error>& error) {
    return codeFile<PVDataDecompressor>(source, destination, error, "Decompression", false);
}

// ---- deflate ----

std::unique_ptr<PVDataCompressor> PVDataCompressor::compressor() {
    std::unique_ptr<PVDataCompressor> c(new PVDataCompressor);
    c->setupStream();
    return c;
}

PVDataCompressor::~PVDataCompressor() {
    if (streamReady_) closeStream();
}

Error PVDataCompressor::deflateErrorWithCode(int code) {
    char text[96];
    std::snprintf(text, sizeof text, "Compression of data failed with code %hi", static_cast<short>(code));
    return requestError(CompressionError, text);
}

std::optional<Error> PVDataCompressor::setupStream() {
    if (streamReady_) return std::nullopt;
    zStream_ = z_stream{};
    // Window bits 31 are 15 plus 16, which makes zlib write a gzip header and trailer; memory
    // level 8 is zlib's default.
    const int status = deflateInit2(&zStream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return deflateErrorWithCode(status);
    streamReady_ = true;
    return std::nullopt;
}

std::optional<Error> PVDataCompressor::closeStream() {
    if (!streamReady_) return std::nullopt;
    streamReady_ = false;
    const int status = deflateEnd(&zStream_);
    // A stream ended before its finish reports a data error; nothing is lost by closing it.
    if (status != Z_OK && status != Z_DATA_ERROR) return deflateErrorWithCode(status);
    return std::nullopt;
}

std::optional<Data> PVDataCompressor::compressBytes(const std::uint8_t* bytes, std::size_t length,
                                                    std::optional<Error>& error, bool shouldFinish) {
    // An empty piece is skipped unless it must finish the stream, because finishing writes the
    // trailer even with no input.
    if (length == 0 && !shouldFinish) return std::nullopt;
    if (!streamReady_) {
        if (auto e = setupStream()) {
            error = e;
            return std::nullopt;
        }
    }
    // Deflated output is expected to be smaller, so half the input is reserved, with at least 64
    // bytes; 10 input bytes get 64.
    Data out(std::max<std::size_t>(length / 2, 64));
    zStream_.next_in = const_cast<Bytef*>(bytes);
    zStream_.avail_in = static_cast<uInt>(length);
    std::size_t written = 0;
    int status = Z_OK;
    do {
        if (written >= out.size()) out.resize(out.size() + growthFor(length));
        zStream_.next_out = out.data() + written;
        zStream_.avail_out = static_cast<uInt>(out.size() - written);
        // Z_FINISH flushes everything and writes the gzip trailer; it is passed on every pass of
        // the loop until zlib reports the end of the stream.
        status = deflate(&zStream_, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        written = out.size() - zStream_.avail_out;
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR only means no progress was possible with the room given, so it is not
        // treated as a failure here.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            error = deflateErrorWithCode(status);
            return std::nullopt;
        }
    } while (zStream_.avail_out == 0);
    out.resize(written);
    return out;
}

std::optional<Data> PVDataCompressor::compressData(const Data& data, std::optional<Error>& error) {
    auto c = compressor();
    std::optional<Error> e;
    // The stream is finished in the same call, so even empty data yields a complete gzip stream
    // with header and trailer.
    auto out = c->compressBytes(data.data(), data.size(), e, true);
    if (e) {
        error = e;
        return std::nullopt;
    }
    return out;
}

bool PVDataCompressor::compressDataFromFile(const std::string& source, const std::string& destination,
                                            std::optional<Error>& error) {
    // Passing true for compressing makes codeFile finish the stream even when the source is empty.
    return codeFile<PVDataCompressor>(source, destination, error, "Compression", true);
}

}  // namespace pv
