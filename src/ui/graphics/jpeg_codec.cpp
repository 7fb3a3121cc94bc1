// JPEG through libjpeg(-turbo), errors turned into a failed result.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "ui/graphics/image.h"

namespace pv {

namespace {

// The libjpeg error manager comes first, so the pointer libjpeg keeps in info->err can be cast
// back to this struct to reach the jump buffer.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// the codec function that is running.
void onError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(err->jump, 1);
}

// Drops libjpeg's messages instead of printing them.
void silence(j_common_ptr) {}

}  // namespace

std::optional<DecodedImage> decodeJpeg(const Data& bytes) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    jpeg_decompress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = silence;
    // Held on the heap because longjmp runs no destructors, so the error branch deletes it by
    // hand.
    DecodedImage* result = new DecodedImage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        delete result;
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Four bytes per pixel from libjpeg-turbo let each scanline decode straight into a Bitmap row.
    info.out_color_space = JCS_EXT_RGBA;
    // Checked after the header is read but before jpeg_start_decompress and the raster allocation.
    // For example, 5000 × 4000 is 20 million pixels, above the 4096 × 4096 limit, so it is
    // refused.
    if (!decodableSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        delete result;
        return std::nullopt;
    }
    jpeg_start_decompress(&info);
    result->pixels = Bitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = result->pixels.pixel(0, static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The fourth byte of this RGBA output is filler, not alpha.
    result->alpha = CGImageAlphaInfo::NoneSkipLast;
    DecodedImage out = std::move(*result);
    delete result;
    return out;
}

Data encodeJpeg(const Bitmap& pixels, int quality) {
    jpeg_compress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = silence;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output with malloc and grows it as needed, so both the error
    // path and the success path release it with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(pixels.width);
    info.image_height = static_cast<JDIMENSION>(pixels.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.pixel(0, static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Data out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace pv
