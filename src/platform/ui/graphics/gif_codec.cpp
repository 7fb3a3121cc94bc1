// GIF through giflib: the first frame, transparency from its graphics
// control block.
#include <gif_lib.h>

#include <cstring>

#include "platform/ui/graphics/image.h"

namespace pv {

namespace {

// The read position over the caller's bytes. giflib passes it back through UserData to
// readFromMemory, which advances offset. bytes must outlive the decoder.
struct Reader {
    const Data* bytes;
    std::size_t offset = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // Each read is clamped to what is left, so a request past the end returns fewer bytes, 0 at
    // the end, and never reads beyond the buffer.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->bytes->size() - r->offset);
    std::memcpy(buf, r->bytes->data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}

}  // namespace

std::optional<DecodedImage> decodeGif(const Data& bytes) {
    // A quick signature check before giflib opens anything: fewer than 6 bytes, or no "GIF8"
    // prefix, gives nullopt.
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return std::nullopt;
    Reader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
    if (!gif) return std::nullopt;
    // A file with no frame, or with a zero-sized screen, is rejected, and the handle is closed on
    // this path too.
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || gif->SWidth <= 0 || gif->SHeight <= 0) {
        DGifCloseFile(gif, &error);
        return std::nullopt;
    }
    const SavedImage& frame = gif->SavedImages[0];
    // The frame's own color map wins over the global one. When both are missing, map is null and
    // the loop below writes no pixel.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb;
    int transparent = -1;
    // The transparent index comes from the first frame's graphics control block. Without one it
    // stays -1, which no raster index can equal.
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    DecodedImage out;
    out.pixels = Bitmap(gif->SWidth, gif->SHeight);
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            int px = d.Left + x, py = d.Top + y;
            // The frame sits at Left/Top on the logical screen, and parts outside the screen are
            // skipped. For example, a 10-wide frame at Left 315 on a 320-wide screen writes only x
            // 315 to 319.
            if (px < 0 || py < 0 || px >= gif->SWidth || py >= gif->SHeight) continue;
            int index = frame.RasterBits[y * d.Width + x];
            std::uint8_t* p = out.pixels.pixel(px, py);
            if (index == transparent || !map || index >= map->ColorCount) continue;
            p[0] = map->Colors[index].Red, p[1] = map->Colors[index].Green, p[2] = map->Colors[index].Blue, p[3] = 255;
        }
    }
    out.alpha = transparent >= 0 ? CGImageAlphaInfo::Last : CGImageAlphaInfo::NoneSkipLast;
    // Without transparency, every alpha byte is set to 255, including pixels the frame did not
    // cover.
    if (transparent < 0) {
        for (std::size_t i = 3; i < out.pixels.rgba.size(); i += 4) out.pixels.rgba[i] = 255;
    }
    DGifCloseFile(gif, &error);
    return out;
}

}  // namespace pv
