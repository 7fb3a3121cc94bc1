// Gzip bodies as the client inflates them: in one piece and piece by piece as
// they arrive off the connection (the two must agree), and our own deflate
// read back through the inflater.
#include <cstdint>
#include <cstdlib>

#include "http/data_compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size, so the pieces split the stream anywhere.
    const std::size_t piece = 1 + data[0] % 97;
    const pv::Data body(data + 1, data + size);
    pv::PVDataDecompressor::setMaximumInflatedLength(1u << 20);

    std::optional<pv::Error> wholeError;
    const auto whole = pv::PVDataDecompressor::uncompressData(body, wholeError);

    auto decompressor = pv::PVDataDecompressor::decompressor();
    std::optional<pv::Error> pieceError;
    pv::Data pieces;
    for (std::size_t at = 0; at < body.size() && !pieceError; at += piece) {
        const auto out = decompressor->uncompressBytes(body.data() + at, std::min(piece, body.size() - at), pieceError);
        if (out) pieces.insert(pieces.end(), out->begin(), out->end());
    }
    if (wholeError.has_value() != pieceError.has_value()) std::abort();
    if (!wholeError && whole.value_or(pv::Data{}) != pieces) std::abort();

    // What we deflate, we inflate back unchanged.
    if (body.size() <= 8192) {
        std::optional<pv::Error> error;
        const auto packed = pv::PVDataCompressor::compressData(body, error);
        if (error || !packed) std::abort();
        const auto back = pv::PVDataDecompressor::uncompressData(*packed, error);
        if (error || back.value_or(pv::Data{}) != body) std::abort();
    }
    return 0;
}
