/*
 * Lays a frame image over the cell's avatar in the same fixed rectangle, and restores both frames
 * and their order on each layout pass.
 */
#include "screens/sizable_image_cell2.h"

namespace pv {

namespace {
const CGRect kAvatar{5, 5, 40, 40};
}

SizableImageCell2::SizableImageCell2(std::string reuseIdentifier, UITableViewCellStyle style)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    frame_ = std::make_shared<UIImageView>(UIImage::imageNamed("user_pic_frame.png"));
    frame_->setContentMode(UIViewContentMode::ScaleAspectFit);
    frame_->setFrame(kAvatar);
    contentView().addSubview(frame_);
}

void SizableImageCell2::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // The base layout places the image view itself, so its frame is set again afterwards. Bringing
    // the frame view to the front keeps it drawn over the avatar.
    imageView()->setFrame(kAvatar);
    imageView()->setContentMode(UIViewContentMode::ScaleAspectFit);
    frame_->setFrame(kAvatar);
    contentView().bringSubviewToFront(frame_.get());
}

}  // namespace pv
