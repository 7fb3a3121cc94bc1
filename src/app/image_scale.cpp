/*
 * Scales an image by drawing it into a fresh image context of the target size, then taking the
 * result and closing that context.
 */
#include "app/image_scale.h"

#include "ui/graphics/image_context.h"

namespace pv {

UIImagePtr scaleToSize(const UIImage& image, CGSize size) {
    UIGraphicsBeginImageContext(size);
    drawInRect(image, {0, 0, size.width, size.height});
    UIImagePtr scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return scaled;
}

}  // namespace pv
