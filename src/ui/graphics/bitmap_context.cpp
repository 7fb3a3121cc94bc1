/*
 * Rasterises fills, images and masks into an RGBA bitmap in software. Each drawing call hands
 * paint a bounding box and a per-pixel colour function; paint draws an optional blurred shadow
 * first, then the shape, and blend composites source-over within the optional rounded clip. Images
 * are sampled by nearest or bilinear lookup per the interpolation quality.
 */
#include "ui/graphics/bitmap_context.h"

#include <algorithm>
#include <cmath>

namespace pv {

namespace {
// Maps 0..1 to a byte with rounding and clamping: 0.5 becomes 128, 1.2 becomes 255.
std::uint8_t clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); }
bool transposedOrientation(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right ||
           o == UIImageOrientation::LeftMirrored || o == UIImageOrientation::RightMirrored;
}
}  // namespace

BitmapContext::BitmapContext(int width, int height) : bitmap_(std::max(width, 0), std::max(height, 0)) {}
BitmapContext::BitmapContext(CGSize size)
    : BitmapContext(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))) {}

// Replaces any earlier clip rather than intersecting with it.
void BitmapContext::clipToRoundedRect(const CGRect& rect, double rx, double ry) { clip_ = Clip{rect, rx, ry}; }

void BitmapContext::setShadow(std::optional<UIColor> color, CGSize offset, double blur) {
    if (!color) {
        shadow_.reset();
        return;
    }
    shadow_ = Shadow{*color, offset, blur};
}

void BitmapContext::clear() { std::fill(bitmap_.rgba.begin(), bitmap_.rgba.end(), 0); }

// All-or-nothing test at the pixel centre, with no antialiasing. Rect 0,0,10,10 with radius 3:
// pixel (0,0) has offsets of -0.83 each, summing 1.39, so 0; pixel (1,1) sums 0.5, so 1.
double BitmapContext::coverage(int x, int y) const {
    if (!clip_) return 1.0;
    double px = x + 0.5, py = y + 0.5;
    const CGRect& r = clip_->rect;
    if (px < r.minX() || px >= r.maxX() || py < r.minY() || py >= r.maxY()) return 0.0;
    // Radii are capped at half the side so opposite corners never overlap.
    double rx = std::min(clip_->rx, r.width() / 2), ry = std::min(clip_->ry, r.height() / 2);
    if (rx <= 0 || ry <= 0) return 1.0;
    // Nearest point of the rect shrunk by the radii; along the straight parts it equals the pixel
    // centre, so the distance is 0.
    double cx = px < r.minX() + rx ? r.minX() + rx : (px > r.maxX() - rx ? r.maxX() - rx : px);
    double cy = py < r.minY() + ry ? r.minY() + ry : (py > r.maxY() - ry ? r.maxY() - ry : py);
    double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0 ? 1.0 : 0.0;
}

// Straight-alpha source-over. White at alpha 0.5 on opaque black: oa = 0.5 + 0.5 = 1 and red =
// 0.5, stored as 128.
void BitmapContext::blend(int x, int y, Sample s) {
    if (x < 0 || y < 0 || x >= bitmap_.width || y >= bitmap_.height) return;
    double a = s.a * coverage(x, y);
    if (a <= 0) return;
    std::uint8_t* p = bitmap_.pixel(x, y);
    double da = p[3] / 255.0;
    double oa = a + da * (1 - a);
    auto mix = [&](double src, std::uint8_t dst) {
        // A fully transparent result stores colour 0 instead of dividing by zero.
        return oa <= 0 ? 0.0 : (src * a + dst / 255.0 * da * (1 - a)) / oa;
    };
    p[0] = clamp8(mix(s.r, p[0]));
    p[1] = clamp8(mix(s.g, p[1]));
    p[2] = clamp8(mix(s.b, p[2]));
    p[3] = clamp8(oa);
}

template <class Fn>
void BitmapContext::paint(const CGRect& bounds, Fn colourAt) {
    // Bounds widen to whole pixels and are cut to the bitmap: 1.2 to 3.7 covers pixels 1 to 3.
    int x0 = std::max(0, static_cast<int>(std::floor(bounds.minX())));
    int y0 = std::max(0, static_cast<int>(std::floor(bounds.minY())));
    int x1 = std::min(bitmap_.width, static_cast<int>(std::ceil(bounds.maxX())));
    int y1 = std::min(bitmap_.height, static_cast<int>(std::ceil(bounds.maxY())));
    if (shadow_ && shadow_->color.alpha() > 0) {
        // Shadow: the shape's alpha, offset, box-blurred, in the shadow colour.
        int blur = static_cast<int>(std::ceil(shadow_->blur / 2));
        int w = x1 - x0 + 2 * blur, h = y1 - y0 + 2 * blur;
        if (w > 0 && h > 0) {
            std::vector<double> alpha(static_cast<std::size_t>(w) * h, 0.0);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) alpha[(y - y0 + blur) * w + (x - x0 + blur)] = colourAt(x, y).a;
            if (blur > 0) {
                // Separable box blur: a horizontal then a vertical pass, each averaging 2 * blur +
                // 1 samples with edges clamped.
                std::vector<double> tmp(alpha.size());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double s = 0;
                        for (int k = -blur; k <= blur; ++k) s += alpha[y * w + std::clamp(x + k, 0, w - 1)];
                        tmp[y * w + x] = s / (2 * blur + 1);
                    }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double s = 0;
                        for (int k = -blur; k <= blur; ++k) s += tmp[std::clamp(y + k, 0, h - 1) * w + x];
                        alpha[y * w + x] = s / (2 * blur + 1);
                    }
            }
            const UIColor& c = shadow_->color;
            // Offsets are rounded to whole pixels; the clip still applies as each shadow pixel is
            // blended.
            int ox = static_cast<int>(std::lround(shadow_->offset.width));
            int oy = static_cast<int>(std::lround(shadow_->offset.height));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (double a = alpha[y * w + x]; a > 0)
                        blend(x0 - blur + x + ox, y0 - blur + y + oy, {c.red(), c.green(), c.blue(), a * c.alpha()});
        }
    }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) blend(x, y, colourAt(x, y));
}

void BitmapContext::fillRect(const CGRect& rect, const UIColor& c) {
    Sample s{c.red(), c.green(), c.blue(), c.alpha()};
    paint(rect, [&](int, int) { return s; });
}

// Swaps in the rounded clip just for this fill and restores the earlier one after.
void BitmapContext::fillRoundedRect(const CGRect& rect, double radius, const UIColor& c) {
    auto saved = clip_;
    clip_ = Clip{rect, radius, radius};
    fillRect(rect, c);
    clip_ = saved;
}

// Coordinates are in source pixels, clamped to the edge. Bilinear mode shifts by half a pixel so
// centres line up: sx 1.0 gives equal weights to pixels 0 and 1.
BitmapContext::Sample BitmapContext::sampleAt(const Bitmap& src, double sx, double sy) const {
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, src.width - 1);
        y = std::clamp(y, 0, src.height - 1);
        const std::uint8_t* p = src.pixel(x, y);
        return Sample{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    };
    if (quality_ == CGInterpolationQuality::None) return at(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)));
    double fx = sx - 0.5, fy = sy - 0.5;
    int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    Sample s[4] = {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)};
    double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    Sample out{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        out.a += s[i].a * w[i];
        // Colours are weighted by alpha and divided back out, so transparent neighbours don't
        // darken the edges.
        out.r += s[i].r * s[i].a * w[i];
        out.g += s[i].g * s[i].a * w[i];
        out.b += s[i].b * s[i].a * w[i];
    }
    if (out.a > 0) out.r /= out.a, out.g /= out.a, out.b /= out.a;
    return out;
}

void BitmapContext::drawImage(const UIImage& image, const CGRect& rect) {
    if (image.isStub() || rect.isEmpty()) return;
    Bitmap up = uprightBitmap(image);
    if (up.empty()) return;
    // Source pixels per destination unit: a 100-pixel image in a 50-wide rect gives 2, so
    // destination pixel 0 reads source 1.0.
    double sx = up.width / rect.width(), sy = up.height / rect.height();
    paint(rect, [&](int x, int y) { return sampleAt(up, (x + 0.5 - rect.minX()) * sx, (y + 0.5 - rect.minY()) * sy); });
}

// Maps the image's rect, sides swapped when transposed, through the transform for bounds, then
// sends each destination pixel centre back through the inverse; centres outside the image are
// transparent.
void BitmapContext::drawImage(const UIImage& image, const CGAffineTransform& transform, bool transposed) {
    const Bitmap* src = image.bitmap();
    if (!src || src->empty()) return;
    double w = transposed ? src->height : src->width, h = transposed ? src->width : src->height;
    CGRect bounds = CGRectApplyAffineTransform(CGRect(0, 0, w, h), transform);
    CGAffineTransform inv = transform.inverted();
    paint(bounds, [&](int x, int y) {
        CGPoint p = inv.apply({x + 0.5, y + 0.5});
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return Sample{0, 0, 0, 0};
        return transposed ? sampleAt(*src, p.y, p.x) : sampleAt(*src, p.x, p.y);
    });
}

// Only the image's alpha is used; the colour comes from c.
void BitmapContext::fillMask(const UIImage& image, const CGRect& rect, const UIColor& c) {
    if (image.isStub() || rect.isEmpty()) return;
    Bitmap up = uprightBitmap(image);
    double sx = up.width / rect.width(), sy = up.height / rect.height();
    paint(rect, [&](int x, int y) {
        Sample s = sampleAt(up, (x + 0.5 - rect.minX()) * sx, (y + 0.5 - rect.minY()) * sy);
        return Sample{c.red(), c.green(), c.blue(), s.a * c.alpha()};
    });
}

UIImagePtr BitmapContext::makeImage(CGImageAlphaInfo alpha) const {
    return UIImage::imageWithBitmap(bitmap_, UIImageOrientation::Up, alpha);
}

// Copies the pixels into upright order; a null bitmap gives an empty one, and Up returns a plain
// copy.
Bitmap uprightBitmap(const UIImage& image) {
    const Bitmap* src = image.bitmap();
    if (!src) return {};
    UIImageOrientation o = image.imageOrientation();
    if (o == UIImageOrientation::Up) return *src;
    bool t = transposedOrientation(o);
    Bitmap out(t ? src->height : src->width, t ? src->width : src->height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = 0, sy = 0, W = src->width, H = src->height;
            switch (o) {
                case UIImageOrientation::Up: sx = x, sy = y; break;
                case UIImageOrientation::Down: sx = W - 1 - x, sy = H - 1 - y; break;
                case UIImageOrientation::Left: sx = W - 1 - y, sy = x; break;
                // Source 4 by 2 with Right: the output is 2 by 4, and output (0,0) reads source
                // (0,1).
                case UIImageOrientation::Right: sx = y, sy = H - 1 - x; break;
                case UIImageOrientation::UpMirrored: sx = W - 1 - x, sy = y; break;
                case UIImageOrientation::DownMirrored: sx = x, sy = H - 1 - y; break;
                case UIImageOrientation::LeftMirrored: sx = y, sy = x; break;
                case UIImageOrientation::RightMirrored: sx = W - 1 - y, sy = H - 1 - x; break;
            }
            const std::uint8_t* p = src->pixel(sx, sy);
            std::copy(p, p + 4, out.pixel(x, y));
        }
    }
    return out;
}

}  // namespace pv
