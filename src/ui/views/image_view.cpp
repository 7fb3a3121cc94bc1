/*
 * The image view starts with user interaction disabled and non-opaque. The image constructor sizes
 * the frame to the image. sizeThatFits reports the normal image's size, while describe dumps the
 * image currently displayed.
 */
#include "ui/views/image_view.h"

namespace pv {

UIImageView::UIImageView(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

UIImageView::UIImageView(UIImagePtr image)
    : UIImageView(CGRect({0, 0}, image ? image->size() : CGSize{})) {
    image_ = std::move(image);
}

void UIImageView::setImage(UIImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSize{}; }

void UIImageView::describe(Dictionary& d) const {
    UIView::describe(d);
    if (auto img = displayedImage()) d.set("image", img->toValue());
}

}  // namespace pv
