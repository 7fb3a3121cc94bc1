// A friend row: the avatar at (5, 5), 40 x 40, aspect fit, under a frame
// image of the same size, kept there on every layout pass.
#pragma once

#include <memory>
#include <string>

#include "ui/views/image_view.h"
#include "ui/views/table_view_cell.h"

namespace pv {

class SizableImageCell2 : public UITableViewCell {
public:
    explicit SizableImageCell2(std::string reuseIdentifier,
                               UITableViewCellStyle style = UITableViewCellStyle::Default);
    std::string className() const override { return "SizableImageCell2"; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> frame_;
};

}  // namespace pv
