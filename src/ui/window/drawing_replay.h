// Replays what a view drew in drawRect (the recording context's commands)
// onto a Qt painter set up in the view's coordinates.
#pragma once

#include <QPainter>

#include "ui/graphics/graphics_context.h"
#include "ui/window/image_cache.h"

namespace pv::paint {

void replay(QPainter& p, const GraphicsContext& drawing, ImageCache& images);

}  // namespace pv::paint
