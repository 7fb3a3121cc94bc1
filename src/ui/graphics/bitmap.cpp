/*
 * Scans each fourth byte, the alpha, for anything below 255.
 */
#include "ui/graphics/bitmap.h"

namespace pv {

bool Bitmap::hasTransparency() const {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return true;
    return false;
}

}  // namespace pv
