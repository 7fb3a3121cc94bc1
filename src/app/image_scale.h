// UIImage(scaleToSize): the image drawn at the origin of a new image of
// the given size.
#pragma once

#include "ui/graphics/image.h"

namespace pv {

UIImagePtr scaleToSize(const UIImage& image, CGSize size);

}  // namespace pv
