// libFuzzer target for one image decoder (PNG, JPEG or GIF, chosen at build
// time): images come from the network. Besides "no crash, no leak, no read
// out of bounds, no allocation beyond the limit", a decoded image must keep
// these promises: a size within the decoders' limit, a raster of exactly
// width x height pixels, and a re-encoding that decodes to the same size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ui/graphics/image.h"

#ifndef PV_DECODE
#error "PV_DECODE names the decoder under test"
#endif

namespace {

[[noreturn]] void broken(const char* promise, const pv::DecodedImage& d) {
    std::fprintf(stderr, "image_decode_fuzz: %s (%dx%d, %zu bytes)\n", promise, d.pixels.width, d.pixels.height,
                 d.pixels.rgba.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pv::Data bytes(data, data + size);
    const auto decoded = pv::PV_DECODE(bytes);
    if (!decoded) return 0;
    const pv::Bitmap& b = decoded->pixels;
    if (b.width <= 0 || b.height <= 0) broken("an empty image is not an image", *decoded);
    if (static_cast<std::uint64_t>(b.width) * static_cast<std::uint64_t>(b.height) > pv::kMaxDecodedPixels)
        broken("beyond the pixel limit", *decoded);
    if (b.rgba.size() != static_cast<std::size_t>(b.width) * b.height * 4) broken("raster size", *decoded);
    // Small images only: the round trip is the slow part.
    if (b.rgba.size() <= 64 * 64 * 4) {
        const auto again = pv::decodePng(pv::encodePng(b));
        if (!again || again->pixels.width != b.width || again->pixels.height != b.height)
            broken("re-encoding changes the size", *decoded);
    }
    return 0;
}
