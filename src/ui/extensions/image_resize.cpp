/*
 * Produces new images by cropping, scaling, rotating and clipping through bitmap contexts. Several
 * paths first bake orientation into an upright bitmap. resizedImage pairs the transform from
 * transformForOrientation with a swapped draw size for the sideways orientations. thumbnailImage
 * chains aspect-fill resizing, a centred crop, an optional transparent border and rounded corners.
 * Stub images get stubs at the new size instead of being drawn.
 */
#include "ui/extensions/image_resize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/extensions/image_alpha.h"
#include "ui/services/exception.h"

namespace pv {

namespace {
bool transposes(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::LeftMirrored || o == UIImageOrientation::Right ||
           o == UIImageOrientation::RightMirrored;
}
}  // namespace

UIImagePtr croppedImage(const UIImage& image, const CGRect& r) {
    Bitmap up = uprightBitmap(image);
    // The rect is rounded out to whole pixels and clipped to the upright bitmap. A crop lying
    // wholly outside gives nullptr.
    CGRect area = CGRectIntersection(CGRectIntegral(r), CGRect(0, 0, up.width, up.height));
    if (area.isEmpty()) return nullptr;
    Bitmap out(static_cast<int>(area.width()), static_cast<int>(area.height()));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Copies 4 bytes per pixel row by row. The result is always Up, because the source was
            // made upright first.
            const std::uint8_t* p = up.pixel(static_cast<int>(area.x()) + x, static_cast<int>(area.y()) + y);
            std::copy(p, p + 4, out.pixel(x, y));
        }
    return UIImage::imageWithBitmap(std::move(out), UIImageOrientation::Up, image.alphaInfo());
}

CGAffineTransform transformForOrientation(const UIImage& image, CGSize s) {
    double W = s.width, H = s.height;
    switch (image.imageOrientation()) {
        // Down maps (x, y) to (W - x, H - y), a half turn inside the W×H canvas.
        case UIImageOrientation::Down: return {-1, 0, 0, -1, W, H};
        case UIImageOrientation::Left: return {0, -1, 1, 0, 0, H};
        case UIImageOrientation::Right: return {0, 1, -1, 0, W, 0};
        case UIImageOrientation::UpMirrored: return {-1, 0, 0, 1, W, 0};
        case UIImageOrientation::DownMirrored: return {1, 0, 0, -1, 0, H};
        case UIImageOrientation::LeftMirrored: return {0, 1, 1, 0, 0, 0};
        case UIImageOrientation::RightMirrored: return {0, -1, -1, 0, W, H};
        // Up and any other value use the default transform.
        default: return {};
    }
}

UIImagePtr resizedImage(const UIImage& image, CGSize size, const CGAffineTransform& transform, bool drawTransposed,
                        CGInterpolationQuality quality) {
    CGRect newRect = CGRectIntegral(CGRect({0, 0}, size));
    if (image.isStub()) return UIImage::stub(image.name(), newRect.size);
    // For sideways orientations the stored pixels are drawn with width and height swapped, and the
    // transform then turns them to fill newRect.
    double dw = drawTransposed ? newRect.height() : newRect.width();
    double dh = drawTransposed ? newRect.width() : newRect.height();
    BitmapContext c(newRect.size);
    c.setInterpolationQuality(quality);
    // The scale works in pixels, not points, so it maps the whole stored bitmap onto dw×dh.
    CGAffineTransform scale = CGAffineTransform::scale(dw / image.pixelWidth(), dh / image.pixelHeight());
    c.drawImage(image, scale.concat(transform));
    return c.makeImage(image.alphaInfo());
}

UIImagePtr resizedImage(const UIImage& image, CGSize size, CGInterpolationQuality quality) {
    bool t = transposes(image.imageOrientation());
    return resizedImage(image, size, transformForOrientation(image, size), t, quality);
}

UIImagePtr resizedImageWithContentMode(const UIImage& image, UIViewContentMode mode, CGSize bounds,
                                       CGInterpolationQuality quality) {
    CGSize s = image.size();
    // For a 200×100 image in 50×50 bounds, h = 0.25 and v = 0.5. Fill takes 0.5, giving 100×50.
    // Fit takes 0.25, giving 50×25.
    double h = bounds.width / s.width, v = bounds.height / s.height;
    double ratio;
    if (mode == UIViewContentMode::ScaleAspectFill) ratio = std::max(h, v);
    else if (mode == UIViewContentMode::ScaleAspectFit) ratio = std::min(h, v);
    else {
        char reason[64];
        std::snprintf(reason, sizeof reason, "Unsupported content mode: %d", static_cast<int>(mode));
        throw NSException(NSInvalidArgumentException, reason);
    }
    return resizedImage(image, {s.width * ratio, s.height * ratio}, quality);
}

UIImagePtr thumbnailImage(const UIImage& image, int side, int border, int radius, CGInterpolationQuality quality) {
    UIImagePtr resized = resizedImageWithContentMode(image, UIViewContentMode::ScaleAspectFill, {double(side), double(side)}, quality);
    CGSize s = resized->size();
    // Centres the square on the filled image. For 100×50 and side 50, the crop is at x 25, y 0.
    CGRect crop(std::round((s.width - side) / 2), std::round((s.height - side) / 2), side, side);
    UIImagePtr cropped = croppedImage(*resized, crop);
    // When the crop finds no overlap, the uncropped resized image is returned without border or
    // corners.
    if (!cropped) return resized;
    if (border) cropped = transparentBorderImage(cropped, border);
    // The rounded clip is inset by the border, so the border added just above stays transparent.
    return roundedCornerImage(*cropped, radius, border);
}

UIImagePtr resizeImageWithNewSize(const UIImagePtr& image, CGSize size) {
    // Null, a zero size, or a size equal to the current one return the same pointer.
    if (!image || (size.width == 0 && size.height == 0) || image->size() == size) return image;
    return resizedImage(*image, size, CGInterpolationQuality::Default);
}

UIImagePtr rotate(const UIImage& image, int orientation) {
    if (orientation < 0 || orientation > 7) throw NSException(NSInternalInconsistencyException, "Invalid image orientation");
    Bitmap up = uprightBitmap(image);
    if (up.empty()) return nullptr;
    // The upright pixels are tagged with the requested orientation and then rendered upright
    // again, so the result stores the turn in its pixels and reports Up.
    auto turned = UIImage::imageWithBitmap(std::move(up), static_cast<UIImageOrientation>(orientation), image.alphaInfo());
    return UIImage::imageWithBitmap(uprightBitmap(*turned), UIImageOrientation::Up, image.alphaInfo());
}

UIImagePtr roundedCornerImage(const UIImage& image, int cornerSize, int borderSize) {
    // The image is copied into a new shared pointer so imageWithAlpha can return a version with an
    // alpha channel.
    UIImagePtr withAlpha = imageWithAlpha(std::make_shared<UIImage>(image));
    CGSize s = withAlpha->size();
    BitmapContext c(s);
    c.clipToRoundedRect(CGRect(borderSize, borderSize, s.width - 2 * borderSize, s.height - 2 * borderSize), cornerSize, cornerSize);
    c.drawImage(*withAlpha, CGRect({0, 0}, s));
    return c.makeImage(CGImageAlphaInfo::PremultipliedFirst);
}

UIImagePtr imageWithRadius(const UIImage& image, double radius, double width, double height) {
    BitmapContext c(CGSize{width, height});
    c.clipToRoundedRect(CGRect(0, 0, width, height), radius, radius);
    c.drawImage(image, CGRect({0, 0}, image.size()));
    return c.makeImage(CGImageAlphaInfo::PremultipliedFirst);
}

void addRoundedRectToPath(const CGRect& rect, GraphicsContext& c, double ovalWidth, double ovalHeight) {
    if (ovalWidth == 0 || ovalHeight == 0) {
        c.addRect(rect);
        return;
    }
    // Corners of the oval size, drawn as four quarter arcs.
    double rx = ovalWidth / 2, ry = ovalHeight / 2;
    // Corners use the smaller half-axis. An oval of 20×10 gives radius 5 at each corner.
    double r = std::min(rx, ry);
    // Starts at the right edge's middle and adds arcs at the (maxX, maxY), (minX, maxY), (minX,
    // minY) and (maxX, minY) corners.
    c.moveToPoint(rect.maxX(), rect.midY());
    c.addArc(rect.maxX() - r, rect.maxY() - r, r, 0, kPi / 2, 0);
    c.addArc(rect.minX() + r, rect.maxY() - r, r, kPi / 2, kPi, 0);
    c.addArc(rect.minX() + r, rect.minY() + r, r, kPi, 3 * kPi / 2, 0);
    c.addArc(rect.maxX() - r, rect.minY() + r, r, 3 * kPi / 2, 2 * kPi, 0);
    c.closePath();
}

UIImagePtr scaleAndRotateImage(const UIImage& image, double maxResolution) {
    int o = static_cast<int>(image.imageOrientation());
    if (o < 0 || o > 7) throw NSException(NSInternalInconsistencyException, "Invalid image orientation");
    CGSize s = image.size();
    double w = s.width, h = s.height;
    // Only images larger than the limit shrink, keeping the aspect ratio. With limit 1000,
    // 4000×3000 becomes 1000×750, 3000×4000 becomes 750×1000, and a square goes through the else
    // branch to 1000×1000.
    if (w > maxResolution || h > maxResolution) {
        double ratio = w / h;
        if (ratio > 1) {
            w = maxResolution;
            h = std::round(w / ratio);
        } else {
            h = maxResolution;
            w = std::round(h * ratio);
        }
    }
    if (image.isStub()) return UIImage::stub(image.name(), {w, h});
    BitmapContext c(CGSize{w, h});
    c.drawImage(image, CGRect(0, 0, w, h));
    return c.makeImage(image.alphaInfo());
}

}  // namespace pv
