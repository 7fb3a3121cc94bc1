// The call button of a list row: a button that knows the row it sits in.
#pragma once

#include <optional>

#include "ui/views/button.h"
#include "ui/views/index_path.h"

namespace pv {

class UICallButtonExtend : public UIButton {
public:
    explicit UICallButtonExtend(const CGRect& frame = {}) : UIButton(frame, UIButtonType::Custom) {}
    std::string className() const override { return "UICallButtonExtend"; }

    // Absent until a screen sets it.
    const std::optional<NSIndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<NSIndexPath> path) { indexPath_ = std::move(path); }

protected:
    void describe(Dictionary& out) const override {
        UIButton::describe(out);
        if (indexPath_) out.set("indexPath", indexPath_->toValue());
    }

private:
    std::optional<NSIndexPath> indexPath_;
};

}  // namespace pv
