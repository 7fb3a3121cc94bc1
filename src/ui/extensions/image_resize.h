// UIImage(Resize), UIImage(RoundedCorner) and UIImage(UIImageUtils):
// cropping, resizing in a content mode, thumbnails, orientation transforms,
// rotation, rounded corners and scaling upright.
#pragma once

#include "ui/graphics/bitmap_context.h"
#include "ui/graphics/graphics_context.h"
#include "ui/views/view.h"

namespace pv {

UIImagePtr croppedImage(const UIImage& image, const CGRect& bounds);
UIImagePtr resizedImage(const UIImage& image, CGSize size, CGInterpolationQuality quality);
// Mode 1 (aspect fit) or 2 (aspect fill); other modes throw NSException
// (invalid argument, "Unsupported content mode: %d").
UIImagePtr resizedImageWithContentMode(const UIImage& image, UIViewContentMode mode, CGSize bounds,
                                       CGInterpolationQuality quality);
UIImagePtr thumbnailImage(const UIImage& image, int side, int borderSize, int cornerRadius,
                          CGInterpolationQuality quality);
UIImagePtr resizeImageWithNewSize(const UIImagePtr& image, CGSize size);
UIImagePtr resizedImage(const UIImage& image, CGSize size, const CGAffineTransform& transform, bool drawTransposed,
                        CGInterpolationQuality quality);
// Maps the image's stored pixels, drawn at the size (transposed for the
// left and right orientations), onto the upright image.
CGAffineTransform transformForOrientation(const UIImage& image, CGSize size);
// Orientations outside the platform's eight throw NSException.
UIImagePtr rotate(const UIImage& image, int orientation);

UIImagePtr roundedCornerImage(const UIImage& image, int cornerSize, int borderSize);
UIImagePtr imageWithRadius(const UIImage& image, double radius, double width, double height);
void addRoundedRectToPath(const CGRect& rect, GraphicsContext& context, double ovalWidth, double ovalHeight);

// Throws NSException "Invalid image orientation" for an unknown orientation.
UIImagePtr scaleAndRotateImage(const UIImage& image, double maxResolution);

}  // namespace pv
