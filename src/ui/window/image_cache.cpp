/*
 * Converts UIImage pixels into QImages once per bitmap and orientation, keeps them while the
 * bitmap lives, and draws them: whole, in part, as stretchable images with caps, or as a tiled
 * fill. The cache holds only weak references to the pixels, so it keeps no bitmap alive. prune
 * drops entries whose bitmap is gone, and imageFor replaces an entry whose key address now belongs
 * to a different bitmap.
 */
#include "ui/window/image_cache.h"

#include <QBrush>

#include "ui/graphics/bitmap_context.h"

namespace pv::paint {

const QImage* ImageCache::imageFor(const UIImage& image) {
    std::shared_ptr<const Bitmap> pixels = image.pixels();
    // With no pixels or an empty bitmap the result is null, and every drawing helper then draws
    // nothing.
    if (!pixels || pixels->empty()) return nullptr;
    const auto key = std::make_pair(pixels.get(), static_cast<int>(image.imageOrientation()));
    auto it = entries_.find(key);
    // A new bitmap at the address of a freed one is not the cached image.
    if (it != entries_.end() && it->second.pixels.lock() == pixels) return &it->second.image;
    Bitmap upright = image.imageOrientation() == UIImageOrientation::Up ? *pixels : uprightBitmap(image);
    // This QImage only wraps upright's buffer; convertToFormat makes a copy that owns its pixels,
    // so the local bitmap may go when the function returns.
    QImage straight(upright.rgba.data(), upright.width, upright.height, upright.width * 4, QImage::Format_RGBA8888);
    Entry entry{pixels, straight.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    // Overwrites a stale entry at the same key. The returned pointer stays valid until that entry
    // is replaced or pruned, since map nodes do not move.
    auto [slot, inserted] = entries_.insert_or_assign(key, std::move(entry));
    return &slot->second.image;
}

void ImageCache::prune() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.pixels.expired()) it = entries_.erase(it);
        else ++it;
    }
}

void drawImagePart(QPainter& p, ImageCache& cache, const UIImage& image, const QRectF& source, const QRectF& rect) {
    const QImage* q = cache.imageFor(image);
    if (!q || rect.isEmpty()) return;
    p.drawImage(rect, *q, source);
}

void drawImage(QPainter& p, ImageCache& cache, const UIImage& image, const QRectF& rect) {
    const QImage* q = cache.imageFor(image);
    if (!q || rect.isEmpty()) return;
    const double w = q->width(), h = q->height();
    const double left = image.leftCapWidth(), top = image.topCapHeight();
    // Without caps, the whole image is scaled into the rectangle.
    if (left <= 0 && top <= 0) {
        p.drawImage(rect, *q, QRectF(0, 0, w, h));
        return;
    }
    // Columns: left cap, one stretched column, right cap; rows likewise. A
    // zero cap leaves that direction scaled as a whole.
    struct Span {
        double from, length, to, toLength;
    };
    // Builds one direction's spans as source start and length, then target start and length. For
    // width 10, cap 4 and target 30 at origin 0: the end cap is 5 and the middle 21, mapping
    // 0..4→0..4, 4..5→4..25 and 5..10→25..30. A target of 6, shorter than 4 + 5, gives scale 6/9:
    // the caps are drawn 2.67 and 3.33 long and the middle 0.
    auto spans = [](double cap, double size, double target, double origin) {
        std::vector<Span> out;
        if (cap <= 0 || cap >= size) {
            out.push_back({0, size, origin, target});
            return out;
        }
        double end = size - cap - 1;
        double middle = std::max(0.0, target - cap - end);
        double scale = target < cap + end ? target / (cap + end) : 1.0;
        out.push_back({0, cap, origin, cap * scale});
        out.push_back({cap, 1, origin + cap * scale, middle});
        out.push_back({cap + 1, end, origin + cap * scale + middle, end * scale});
        return out;
    };
    for (const Span& col : spans(left, w, rect.width(), rect.x()))
        for (const Span& row : spans(top, h, rect.height(), rect.y())) {
            // Skips zero-length parts, such as the middle of a squeezed image.
            if (col.toLength <= 0 || row.toLength <= 0) continue;
            p.drawImage(QRectF(col.to, row.to, col.toLength, row.toLength), *q,
                        QRectF(col.from, row.from, col.length, row.length));
        }
}

QRectF placeInBounds(const QSizeF& s, const QRectF& b, UIViewContentMode mode) {
    using M = UIViewContentMode;
    switch (mode) {
        case M::ScaleToFill:
        case M::Redraw: return b;
        case M::ScaleAspectFit:
        case M::ScaleAspectFill: {
            // An empty image size gives no scale, so the bounds are returned as they are.
            if (s.isEmpty()) return b;
            double sx = b.width() / s.width(), sy = b.height() / s.height();
            // Fit takes the smaller scale and fill the larger. A 100×50 image in 200×200 bounds
            // becomes 200×100 when fitting and 400×200 when filling, centred either way, so the
            // fill hangs 100 past each side.
            double k = mode == M::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            QSizeF t(s.width() * k, s.height() * k);
            return {b.center().x() - t.width() / 2, b.center().y() - t.height() / 2, t.width(), t.height()};
        }
        default: break;
    }
    // The remaining modes keep the image's size: it is centred first, then moved to the edges the
    // mode names.
    double x = b.center().x() - s.width() / 2, y = b.center().y() - s.height() / 2;
    if (mode == M::Top || mode == M::TopLeft || mode == M::TopRight) y = b.top();
    if (mode == M::Bottom || mode == M::BottomLeft || mode == M::BottomRight) y = b.bottom() - s.height();
    if (mode == M::Left || mode == M::TopLeft || mode == M::BottomLeft) x = b.left();
    if (mode == M::Right || mode == M::TopRight || mode == M::BottomRight) x = b.right() - s.width();
    return {x, y, s.width(), s.height()};
}

void fillWithPattern(QPainter& p, ImageCache& cache, const UIImage& image, const QRectF& rect) {
    const QImage* q = cache.imageFor(image);
    if (!q) return;
    p.fillRect(rect, QBrush(*q));
}

}  // namespace pv::paint
