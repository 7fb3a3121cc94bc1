// Image contexts: a stack of bitmap contexts per thread, in which images are
// drawn and from which new images are taken.
#pragma once

#include "ui/graphics/bitmap_context.h"

namespace pv {

void UIGraphicsBeginImageContext(CGSize size);
// The bitmap context on top of this thread's stack, or null.
BitmapContext* UIGraphicsGetCurrentImageContext();
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

// UIImage drawInRect: into the current image context, else recorded in the
// current drawing context.
void drawInRect(const UIImage& image, const CGRect& rect);

}  // namespace pv
