// A drawing surface over a bitmap: fills, image drawing with scaling and
// affine transforms, a clip (rectangle or rounded rectangle) and shadows.
// The image helpers (resizing, rounding, masks) and image contexts draw here.
#pragma once

#include <optional>

#include "ui/graphics/bitmap.h"
#include "ui/graphics/color.h"
#include "ui/graphics/geometry.h"
#include "ui/graphics/image.h"

namespace pv {

enum class CGInterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

class BitmapContext {
public:
    BitmapContext(int width, int height);
    explicit BitmapContext(CGSize size);

    int width() const { return bitmap_.width; }
    int height() const { return bitmap_.height; }
    const Bitmap& bitmap() const { return bitmap_; }

    void setInterpolationQuality(CGInterpolationQuality q) { quality_ = q; }
    // Later drawing stays inside the rectangle, with the corners rounded.
    void clipToRoundedRect(const CGRect& rect, double radiusX, double radiusY);
    void resetClip() { clip_.reset(); }
    // Later drawing casts this shadow (blur radius in points); nullopt ends it.
    void setShadow(std::optional<UIColor> color, CGSize offset = {}, double blur = 0);

    void fillRect(const CGRect& rect, const UIColor& color);
    void fillRoundedRect(const CGRect& rect, double radius, const UIColor& color);
    void clear();
    // Draws the image upright into the rectangle, scaled to fill it.
    void drawImage(const UIImage& image, const CGRect& rect);
    // Draws the stored pixels of the image through the transform (which maps
    // the image's pixel space into this context), optionally transposed.
    void drawImage(const UIImage& image, const CGAffineTransform& transform, bool transposed = false);
    // Fills the shape given by the image's alpha with the colour.
    void fillMask(const UIImage& image, const CGRect& rect, const UIColor& color);

    UIImagePtr makeImage(CGImageAlphaInfo alpha = CGImageAlphaInfo::PremultipliedLast) const;

private:
    struct Sample {
        double r, g, b, a;
    };
    void blend(int x, int y, Sample s);
    double coverage(int x, int y) const;
    Sample sampleAt(const Bitmap& src, double sx, double sy) const;
    template <class Fn>
    void paint(const CGRect& bounds, Fn colourAt);

    Bitmap bitmap_;
    CGInterpolationQuality quality_ = CGInterpolationQuality::Default;
    struct Clip {
        CGRect rect;
        double rx, ry;
    };
    std::optional<Clip> clip_;
    struct Shadow {
        UIColor color;
        CGSize offset;
        double blur;
    };
    std::optional<Shadow> shadow_;
};

// The image's pixels turned upright (orientation applied); empty for a stub.
Bitmap uprightBitmap(const UIImage& image);

}  // namespace pv
