// An image view: shows an image (or its highlighted image) in its content
// mode. Remote images are set on it by the image loader.
#pragma once

#include "ui/graphics/image.h"
#include "ui/views/view.h"

namespace pv {

class UIImageView : public UIView {
public:
    explicit UIImageView(const CGRect& frame = {});
    explicit UIImageView(UIImagePtr image);
    std::string className() const override { return "UIImageView"; }

    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    const UIImagePtr& highlightedImage() const { return highlighted_; }
    void setHighlightedImage(UIImagePtr image) { highlighted_ = std::move(image); }
    bool isHighlighted() const { return isHighlighted_; }
    void setHighlighted(bool h) { isHighlighted_ = h; setNeedsDisplay(); }
    // The image on screen now.
    UIImagePtr displayedImage() const { return isHighlighted_ && highlighted_ ? highlighted_ : image_; }

    CGSize sizeThatFits(CGSize size) const override;

protected:
    void describe(Dictionary& out) const override;

private:
    UIImagePtr image_;
    UIImagePtr highlighted_;
    bool isHighlighted_ = false;
};

}  // namespace pv
