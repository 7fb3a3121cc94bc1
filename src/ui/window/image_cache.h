// The view layer's images as Qt images: each image's pixels are converted
// once and kept while the image lives; stubs (artwork not shipped) draw
// nothing. Drawing helpers for stretchable images and content modes.
#pragma once

#include <QImage>
#include <QPainter>

#include <map>
#include <memory>

#include "ui/graphics/image.h"
#include "ui/views/view.h"

namespace pv::paint {

class ImageCache {
public:
    // The image upright in premultiplied ARGB; null for a stub.
    const QImage* imageFor(const UIImage& image);
    // Forgets images whose pixels are gone.
    void prune();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const Bitmap> pixels;
        QImage image;
    };
    // Keyed by the shared pixels and the orientation they are shown in.
    std::map<std::pair<const Bitmap*, int>, Entry> entries_;
};

// Draws the image into the rectangle; a stretchable image keeps its caps
// and stretches the one row and column after them.
void drawImage(QPainter& p, ImageCache& cache, const UIImage& image, const QRectF& rect);
// Part of the image (in image points) into the rectangle.
void drawImagePart(QPainter& p, ImageCache& cache, const UIImage& image, const QRectF& source, const QRectF& rect);
// Where an image of the size goes in the bounds under the content mode.
QRectF placeInBounds(const QSizeF& imageSize, const QRectF& bounds, UIViewContentMode mode);
// Fills the rectangle with the image tiled from the origin (pattern colours).
void fillWithPattern(QPainter& p, ImageCache& cache, const UIImage& image, const QRectF& rect);

}  // namespace pv::paint
