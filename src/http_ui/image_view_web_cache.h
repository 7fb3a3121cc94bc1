// Remote images on an image view: the placeholder shows at once, the image
// replaces it when it arrives; a failed load leaves the placeholder. Reusing
// the view for another URL first withdraws its earlier request.
#pragma once

#include "http_ui/web_image_manager.h"
#include "platform/network/url.h"
#include "ui/views/image_view.h"

namespace pv {

// Main thread. An empty URL only sets the placeholder (nullptr clears the image).
void setImageWithURL(UIImageView& view, const Url& url, UIImagePtr placeholder = nullptr,
                     PVWebImageManager& manager = PVWebImageManager::sharedManager());
void cancelCurrentImageLoad(UIImageView& view, PVWebImageManager& manager = PVWebImageManager::sharedManager());

}  // namespace pv
