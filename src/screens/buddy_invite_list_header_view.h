// The invitation list's header: a title with the count and a select-all
// button at the right, over the header artwork, stretching with its parent.
#pragma once

#include <memory>
#include <string>

#include "ui/views/button.h"
#include "ui/views/label.h"

namespace pv {

class BuddyInviteListHeaderView : public UIView {
public:
    explicit BuddyInviteListHeaderView(const CGRect& frame = {0, 0, 320, 44});
    std::string className() const override { return "BuddyInviteListHeaderView"; }

    UIButton* selectAllButton() const { return selectAllButton_.get(); }
    UILabel* titleLabel() const { return titleLabel_.get(); }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIButton> selectAllButton_;
    std::shared_ptr<UILabel> titleLabel_;
};

}  // namespace pv
