// UIImage(Alpha): alpha channel, transparent borders, masks and shadows.
#pragma once

#include <optional>

#include "ui/graphics/bitmap_context.h"

namespace pv {

// True only for images whose pixels carry a stored alpha channel, premultiplied or not.
bool hasAlpha(const UIImage& image);
UIImagePtr imageWithAlpha(const UIImagePtr& image);
UIImagePtr transparentBorderImage(const UIImagePtr& image, int borderSize);
UIImagePtr newBorderMask(const UIImage& image, int borderSize, CGSize size);
// shadowSize is the shadow offset. Zero offset with zero blur returns the image unchanged.
UIImagePtr imageWithShadow(const UIImagePtr& image, std::optional<UIColor> shadowColor, CGSize shadowSize, double blur);
UIImagePtr maskWithColor(const UIImage& image, const UIColor& color);
// Fills the image's mask with the colour on a 5-pixel padded canvas, adding a shadow only for a
// nonzero offset or blur.
UIImagePtr maskWithColor(const UIImage& image, const UIColor& color, std::optional<UIColor> shadowColor,
                         CGSize shadowOffset, double shadowBlur);

}  // namespace pv
