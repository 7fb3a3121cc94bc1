/*
 * Keeps a per-thread stack of offscreen bitmap contexts. Begin pushes one, End pops the top and
 * does nothing when the stack is empty, and the other calls act on the top only, so nested pairs
 * draw into the inner context.
 */
#include "ui/graphics/image_context.h"

#include <memory>
#include <vector>

#include "ui/graphics/graphics_context.h"

namespace pv {

namespace {
// Owns the contexts, so a pointer from UIGraphicsGetCurrentImageContext dangles once End pops that
// context.
thread_local std::vector<std::unique_ptr<BitmapContext>> imageContexts;
}

void UIGraphicsBeginImageContext(CGSize size) { imageContexts.push_back(std::make_unique<BitmapContext>(size)); }

BitmapContext* UIGraphicsGetCurrentImageContext() {
    return imageContexts.empty() ? nullptr : imageContexts.back().get();
}

UIImagePtr UIGraphicsGetImageFromCurrentImageContext() {
    BitmapContext* c = UIGraphicsGetCurrentImageContext();
    return c ? c->makeImage() : nullptr;
}

void UIGraphicsEndImageContext() {
    if (!imageContexts.empty()) imageContexts.pop_back();
}

// An open image context wins over the drawing context.
void drawInRect(const UIImage& image, const CGRect& rect) {
    if (BitmapContext* c = UIGraphicsGetCurrentImageContext()) {
        c->drawImage(image, rect);
    } else if (GraphicsContext* g = UIGraphicsGetCurrentContext()) {
        g->drawImage(image, rect);
    }
}

}  // namespace pv
