/*
 * Builds new images by drawing the source into fresh bitmap contexts. Most of them output
 * premultiplied-first alpha. imageWithAlpha is the first step of transparentBorderImage. Null
 * inputs and stub images are returned as given. The shadow and mask functions enlarge the canvas
 * so that shadows and padding are not clipped.
 */
#include "ui/extensions/image_alpha.h"

#include <cmath>

namespace pv {

// Only the four variants that store a real alpha channel count. Skip and none variants return
// false.
bool hasAlpha(const UIImage& image) {
    switch (image.alphaInfo()) {
        case CGImageAlphaInfo::PremultipliedLast:
        case CGImageAlphaInfo::PremultipliedFirst:
        case CGImageAlphaInfo::Last:
        case CGImageAlphaInfo::First: return true;
        default: return false;
    }
}

UIImagePtr imageWithAlpha(const UIImagePtr& image) {
    // Images that already have alpha, and stubs, come back as the same pointer with no copy made.
    if (!image || hasAlpha(*image) || image->isStub()) return image;
    BitmapContext c(image->size());
    c.drawImage(*image, CGRect({0, 0}, image->size()));
    return c.makeImage(CGImageAlphaInfo::PremultipliedFirst);
}

UIImagePtr transparentBorderImage(const UIImagePtr& source, int border) {
    UIImagePtr image = imageWithAlpha(source);
    if (!image || image->isStub()) return image;
    CGSize s = image->size();
    // Grows the canvas by border on each side and draws the image inset by border, so the frame
    // stays transparent. A 40×30 image with border 2 becomes 44×34.
    BitmapContext c(static_cast<int>(s.width) + 2 * border, static_cast<int>(s.height) + 2 * border);
    c.drawImage(*image, CGRect(border, border, s.width, s.height));
    return c.makeImage(CGImageAlphaInfo::PremultipliedFirst);
}

UIImagePtr newBorderMask(const UIImage&, int border, CGSize size) {
    BitmapContext c(size);
    c.fillRect(CGRect({0, 0}, size), UIColor::blackColor());
    // Black frame around a white interior, at the given size, with no alpha.
    c.fillRect(CGRect(border, border, size.width - 2 * border, size.height - 2 * border), UIColor::whiteColor());
    return c.makeImage(CGImageAlphaInfo::None);
}

UIImagePtr imageWithShadow(const UIImagePtr& image, std::optional<UIColor> color, CGSize offset, double blur) {
    // With no offset and no blur there is nothing to draw, so the input is returned.
    if (!image || (offset.width == 0 && offset.height == 0 && blur == 0)) return image;
    CGSize s = image->size();
    double pad = std::ceil(blur);
    // Room for the blur on every side plus the offset on one side. A 100×50 image with offset (-4,
    // 6) and blur 2.5 gets pad 3 and a canvas of 110×62.
    CGSize canvas{s.width + std::fabs(offset.width) + 2 * pad, s.height + std::fabs(offset.height) + 2 * pad};
    BitmapContext c(canvas);
    c.setShadow(color.value_or(UIColor::blackColor()), offset, blur);
    // A negative offset moves the image right or down by the same amount, so the shadow falls
    // inside the canvas. In the example above, x = 3 + 4 = 7 and y = 3.
    double x = pad + (offset.width < 0 ? -offset.width : 0), y = pad + (offset.height < 0 ? -offset.height : 0);
    c.drawImage(*image, CGRect(x, y, s.width, s.height));
    return c.makeImage(CGImageAlphaInfo::PremultipliedFirst);
}

UIImagePtr maskWithColor(const UIImage& image, const UIColor& color) {
    // Zero offset and zero blur, so the full overload sets no shadow.
    return maskWithColor(image, color, UIColor::blackColor(), {0, 0}, 0);
}

UIImagePtr maskWithColor(const UIImage& image, const UIColor& color, std::optional<UIColor> shadowColor,
                         CGSize shadowOffset, double shadowBlur) {
    CGSize s = image.size();
    // A fixed 5-pixel pad on each side, with the mask filled at (5, 5).
    BitmapContext c(CGSize{s.width + 10, s.height + 10});
    if (shadowOffset.width != 0 || shadowOffset.height != 0 || shadowBlur != 0)
        c.setShadow(shadowColor.value_or(UIColor::blackColor()), shadowOffset, shadowBlur);
    c.fillMask(image, CGRect(5, 5, s.width, s.height), color);
    return c.makeImage(CGImageAlphaInfo::PremultipliedFirst);
}

}  // namespace pv
