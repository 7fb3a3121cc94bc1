// Gzip coding of HTTP bodies over zlib: inflating responses (gzip or zlib
// wrapped, detected from the header) and deflating request bodies into the
// gzip format, in memory piece by piece or file to file.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/value.h"

namespace pv {

class PVDataDecompressor {
public:
    static std::unique_ptr<PVDataDecompressor> decompressor();
    ~PVDataDecompressor();
    PVDataDecompressor(const PVDataDecompressor&) = delete;
    PVDataDecompressor& operator=(const PVDataDecompressor&) = delete;

    std::optional<Error> setupStream();
    std::optional<Error> closeStream();
    bool streamReady() const { return streamReady_; }

    // The inflated bytes of one piece; nullopt for an empty piece (no error)
    // or on failure (error set).
    std::optional<Data> uncompressBytes(const std::uint8_t* bytes, std::size_t length, std::optional<Error>& error);
    static std::optional<Data> uncompressData(const Data& data, std::optional<Error>& error);
    static bool uncompressDataFromFile(const std::string& source, const std::string& destination,
                                       std::optional<Error>& error);
    static Error inflateErrorWithCode(int code);

    // Inflating stops with an error once one stream has produced this many
    // bytes, so a small hostile body cannot exhaust memory.
    static std::uint64_t maximumInflatedLength();
    static void setMaximumInflatedLength(std::uint64_t bytes);

private:
    PVDataDecompressor() = default;
    z_stream zStream_{};
    bool streamReady_ = false;
    std::uint64_t produced_ = 0;
};

class PVDataCompressor {
public:
    static std::unique_ptr<PVDataCompressor> compressor();
    ~PVDataCompressor();
    PVDataCompressor(const PVDataCompressor&) = delete;
    PVDataCompressor& operator=(const PVDataCompressor&) = delete;

    std::optional<Error> setupStream();
    std::optional<Error> closeStream();
    bool streamReady() const { return streamReady_; }

    std::optional<Data> compressBytes(const std::uint8_t* bytes, std::size_t length, std::optional<Error>& error,
                                      bool shouldFinish);
    static std::optional<Data> compressData(const Data& data, std::optional<Error>& error);
    static bool compressDataFromFile(const std::string& source, const std::string& destination,
                                     std::optional<Error>& error);
    static Error deflateErrorWithCode(int code);

private:
    PVDataCompressor() = default;
    z_stream zStream_{};
    bool streamReady_ = false;
};

}  // namespace pv
