// GIF through giflib: the first frame, transparency from its graphics
// control block. The records are read one by one rather than slurped: only
// the first frame is needed, and its size is checked before its raster is
// allocated (a frame may claim far more than the screen it sits on).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/graphics/image.h"

namespace pv {

namespace {

// Cursor over the encoded bytes, handed to giflib as user data; the offset never passes the end.
struct Reader {
    const Data* bytes;
    std::size_t offset = 0;
};

// Copies up to len bytes from the cursor. Near the end it returns fewer bytes, and zero once the
// bytes are exhausted.
int readFromMemory(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->bytes->size() - r->offset);
    std::memcpy(buf, r->bytes->data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}

// Lets unique_ptr close the handle through DGifCloseFile; the error code it reports is discarded.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// The colour indexes of the frame whose descriptor was just read, rows in
// display order (interlaced frames are stored in four passes).
bool readRaster(GifFileType* gif, int width, int height, std::vector<GifByteType>& raster) {
    // Zero-filled buffer of width × height bytes; the product is taken in size_t, not int.
    raster.assign(static_cast<std::size_t>(width) * height, 0);
    auto line = [&](int y) { return DGifGetLine(gif, &raster[static_cast<std::size_t>(y) * width], width) == GIF_OK; };
    if (gif->Image.Interlace) {
        // The four interlace passes: rows 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then the odd
        // rows.
        constexpr int kOffset[] = {0, 4, 2, 1}, kJump[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kOffset[pass]; y < height; y += kJump[pass])
                if (!line(y)) return false;
        return true;
    }
    for (int y = 0; y < height; ++y)
        if (!line(y)) return false;
    return true;
}

}  // namespace

std::optional<DecodedImage> decodeGif(const Data& bytes) {
    // Requires at least six bytes and the "GIF8" prefix before giflib is opened.
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return std::nullopt;
    Reader reader{&bytes};
    int error = 0;
    GifFile gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif) return std::nullopt;
    // The logical screen must pass decodableSize; negative dimensions are passed as zero.
    if (!decodableSize(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                       static_cast<std::uint64_t>(std::max(gif->SHeight, 0))))
        return std::nullopt;

    // Palette index to skip. It stays -1 until a graphics control extension names one, and a later
    // extension overwrites it.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return std::nullopt;
        // The stream ended before any image descriptor, so there is no frame to decode.
        if (type == TERMINATE_RECORD_TYPE) return std::nullopt;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return std::nullopt;
            GraphicsControlBlock gcb;
            // Only graphics control blocks of at least four bytes are parsed for a transparent
            // index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
                DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
            // The remaining sub-blocks are read and dropped so the next record type is read from
            // the right place.
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return std::nullopt;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return std::nullopt;
        break;
    }

    const GifImageDesc& d = gif->Image;
    // The frame's own size is checked before its raster is allocated.
    if (d.Width <= 0 || d.Height <= 0 || !decodableSize(d.Width, d.Height)) return std::nullopt;
    std::vector<GifByteType> raster;
    if (!readRaster(gif.get(), d.Width, d.Height, raster)) return std::nullopt;

    // A local colour map takes precedence over the global one; with neither, no pixel is written.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    DecodedImage out;
    // The output has the screen's size, and the frame is placed at its offset. Pixels the frame
    // doesn't cover keep what the new Bitmap holds.
    out.pixels = Bitmap(gif->SWidth, gif->SHeight);
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const int px = d.Left + x, py = d.Top + y;
            // Parts of the frame that fall outside the screen are clipped.
            if (px < 0 || py < 0 || px >= gif->SWidth || py >= gif->SHeight) continue;
            const int index = raster[static_cast<std::size_t>(y) * d.Width + x];
            // Transparent indexes, and indexes with no map entry, leave the pixel untouched.
            if (index == transparent || !map || index >= map->ColorCount) continue;
            std::uint8_t* p = out.pixels.pixel(px, py);
            p[0] = map->Colors[index].Red, p[1] = map->Colors[index].Green, p[2] = map->Colors[index].Blue, p[3] = 255;
        }
    }
    out.alpha = transparent >= 0 ? CGImageAlphaInfo::Last : CGImageAlphaInfo::NoneSkipLast;
    // Without a transparent index every alpha byte is set to 255, including pixels the frame
    // didn't cover.
    if (transparent < 0) {
        for (std::size_t i = 3; i < out.pixels.rgba.size(); i += 4) out.pixels.rgba[i] = 255;
    }
    return out;
}

}  // namespace pv
