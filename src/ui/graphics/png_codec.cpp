// PNG through libpng's simplified API.
#include <png.h>

#include <cstring>

#include "ui/graphics/image.h"

namespace pv {

std::optional<DecodedImage> decodePng(const Data& bytes) {
    // Bytes without the 8-byte PNG signature fail at once, before libpng sees them.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the size can be checked before any raster is allocated.
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
    if (!decodableSize(img.width, img.height)) {
        png_image_free(&img);
        return std::nullopt;
    }
    // Taken before format is overwritten with RGBA below; read afterwards, every image would
    // report alpha.
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    DecodedImage out;
    out.pixels = Bitmap(static_cast<int>(img.width), static_cast<int>(img.height));
    // A row stride of 0 makes libpng write rows packed at width × 4 bytes into the Bitmap's rgba
    // buffer.
    if (!png_image_finish_read(&img, nullptr, out.pixels.rgba.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    out.alpha = alpha ? CGImageAlphaInfo::Last : CGImageAlphaInfo::None;
    return out;
}

Data encodePng(const Bitmap& pixels) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(pixels.width);
    img.height = static_cast<png_uint_32>(pixels.height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first pass, with a null buffer, only reports the encoded size. The second pass writes
    // into a buffer of that size, which is then trimmed to what was written.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.rgba.data(), 0, nullptr)) return {};
    Data out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace pv
