/*
 * Builds images from files, encoded bytes, bitmaps or names, and encodes them back to PNG or JPEG.
 * A UIImage holds its pixels in a shared immutable Bitmap, along with an orientation and an alpha
 * layout. Copies made for caps or a new name share those pixels. A stub has a name and a size but
 * no pixels, so it can be described and measured but encodes to empty data.
 */
#include "ui/graphics/image.h"

#include <fstream>
#include <iterator>

#include "ui/graphics/bitmap_context.h"
#include "ui/graphics/named_images.h"

namespace pv {

namespace {
// Orientations whose upright form swaps width and height.
bool transposed(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right || o == UIImageOrientation::LeftMirrored ||
           o == UIImageOrientation::RightMirrored;
}
}  // namespace

UIImagePtr UIImage::imageNamed(const std::string& name) { return NamedImages::shared().imageNamed(name); }

UIImagePtr UIImage::imageWithData(const Data& bytes) {
    // Formats are tried in the order PNG, JPEG, GIF, and the first that decodes is used; bytes
    // that none of them accepts give null.
    std::optional<DecodedImage> d = decodePng(bytes);
    if (!d) d = decodeJpeg(bytes);
    if (!d) d = decodeGif(bytes);
    if (!d) return nullptr;
    return imageWithBitmap(std::move(d->pixels), UIImageOrientation::Up, d->alpha);
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    // Reads the whole file into memory before decoding.
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return imageWithData(bytes);
}

UIImagePtr UIImage::imageWithBitmap(Bitmap pixels, UIImageOrientation orientation, CGImageAlphaInfo alpha,
                                    std::string name) {
    auto img = std::make_shared<UIImage>();
    // The size is stored as decoded pixels; size() swaps it for transposed orientations.
    img->pixelSize_ = {pixels.width, pixels.height};
    img->pixels_ = std::make_shared<const Bitmap>(std::move(pixels));
    img->orientation_ = orientation;
    img->alpha_ = alpha;
    img->name_ = std::move(name);
    return img;
}

UIImagePtr UIImage::stub(std::string name, CGSize size) {
    auto img = std::make_shared<UIImage>();
    img->name_ = std::move(name);
    // The size is truncated to whole pixels, e.g. 10.7 becomes 10.
    img->pixelSize_ = {static_cast<int>(size.width), static_cast<int>(size.height)};
    return img;
}

CGSize UIImage::size() const {
    // Example: a 40×30 bitmap with orientation Left reports a size of 30×40.
    if (transposed(orientation_)) return {double(pixelSize_.height), double(pixelSize_.width)};
    return {double(pixelSize_.width), double(pixelSize_.height)};
}

UIImagePtr UIImage::stretchableImageWithLeftCapWidth(int leftCap, int topCap) const {
    auto img = std::make_shared<UIImage>(*this);
    img->leftCap_ = leftCap;
    img->topCap_ = topCap;
    return img;
}

UIImagePtr UIImage::withName(std::string name) const {
    auto img = std::make_shared<UIImage>(*this);
    img->name_ = std::move(name);
    return img;
}

Value UIImage::toValue() const {
    Dictionary d{{"image", name_}, {"size", pv::toValue(size())}};
    // Caps are written only when at least one of them is nonzero.
    if (leftCap_ || topCap_) d.set("caps", Array{leftCap_, topCap_});
    return d;
}

Data UIImagePNGRepresentation(const UIImage& image) {
    if (image.isStub()) return {};
    return encodePng(uprightBitmap(image));
}

Data UIImageJPEGRepresentation(const UIImage& image, double quality) {
    if (image.isStub()) return {};
    // Maps quality 0..1 to 1..100 with rounding: 0.75 gives 75, 0 is raised to 1, and anything
    // above 1 is capped at 100.
    int q = static_cast<int>(quality * 100 + 0.5);
    return encodeJpeg(uprightBitmap(image), q < 1 ? 1 : (q > 100 ? 100 : q));
}

}  // namespace pv
