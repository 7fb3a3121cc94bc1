// An immutable image: a size in points, an orientation, the alpha layout of
// its source and, unless it is a stub, its pixels. Stubs stand for bundle
// images whose artwork is not shipped: they report their size (layouts are
// computed from image sizes) and draw nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/value.h"
#include "ui/graphics/bitmap.h"
#include "ui/graphics/geometry.h"

namespace pv {

enum class UIImageOrientation { Up = 0, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

enum class CGImageAlphaInfo { None = 0, PremultipliedLast, PremultipliedFirst, Last, First, NoneSkipLast, NoneSkipFirst, Only };

class UIImage;
using UIImagePtr = std::shared_ptr<const UIImage>;

class UIImage {
public:
    // A bundle image by file name ("keypad.png"); nullptr when the bundle has
    // neither the file nor a stub entry. Cached for the life of the process.
    static UIImagePtr imageNamed(const std::string& name);
    // Decodes PNG, JPEG or GIF bytes; nullptr for anything else.
    static UIImagePtr imageWithData(const Data& bytes);
    static UIImagePtr imageWithContentsOfFile(const std::string& path);
    static UIImagePtr imageWithBitmap(Bitmap pixels, UIImageOrientation orientation = UIImageOrientation::Up,
                                      CGImageAlphaInfo alpha = CGImageAlphaInfo::PremultipliedLast,
                                      std::string name = {});
    static UIImagePtr stub(std::string name, CGSize size);

    const std::string& name() const { return name_; }
    // Size in points, as the orientation shows it.
    CGSize size() const;
    double scale() const { return 1.0; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    CGImageAlphaInfo alphaInfo() const { return alpha_; }
    bool isStub() const { return !pixels_; }
    // The pixels as stored (before orientation); nullptr for a stub.
    const Bitmap* bitmap() const { return pixels_.get(); }
    // The same pixels, shared: copies of an image share them, so a renderer
    // can keep one converted copy per bitmap.
    std::shared_ptr<const Bitmap> pixels() const { return pixels_; }
    int pixelWidth() const { return pixelSize_.width; }
    int pixelHeight() const { return pixelSize_.height; }

    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    UIImagePtr stretchableImageWithLeftCapWidth(int leftCap, int topCap) const;
    UIImagePtr withName(std::string name) const;

    // {"image": name, "size": [w, h]} plus caps when stretchable.
    Value toValue() const;

private:
    struct PixelSize {
        int width = 0, height = 0;
    };
    std::string name_;
    std::shared_ptr<const Bitmap> pixels_;
    PixelSize pixelSize_;
    UIImageOrientation orientation_ = UIImageOrientation::Up;
    CGImageAlphaInfo alpha_ = CGImageAlphaInfo::PremultipliedLast;
    int leftCap_ = 0, topCap_ = 0;
};

// PNG and JPEG encodings of the image drawn upright; empty for a stub.
Data UIImagePNGRepresentation(const UIImage& image);
Data UIImageJPEGRepresentation(const UIImage& image, double quality);

// Codec entry points (one file each); nullopt when the bytes are not theirs.
// Images come from the network: a header claiming more pixels than this is
// refused before any raster is allocated (16 megapixels, 64 MB of RGBA).
inline constexpr std::uint64_t kMaxDecodedPixels = 4096ull * 4096ull;
inline bool decodableSize(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxDecodedPixels;
}
struct DecodedImage {
    Bitmap pixels;
    CGImageAlphaInfo alpha = CGImageAlphaInfo::None;
};
std::optional<DecodedImage> decodePng(const Data& bytes);
std::optional<DecodedImage> decodeJpeg(const Data& bytes);
std::optional<DecodedImage> decodeGif(const Data& bytes);
Data encodePng(const Bitmap& pixels);
Data encodeJpeg(const Bitmap& pixels, int quality);

}  // namespace pv
