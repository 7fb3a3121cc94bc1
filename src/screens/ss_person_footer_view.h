// The footer of the contact detail screen: an SMS button and a FaceTime
// button side by side, as wide as the table.
#pragma once

#include "ui/views/button.h"

namespace pv {

class SSPersonFooterView : public UIView {
public:
    explicit SSPersonFooterView(const CGRect& frame);
    std::string className() const override { return "SSPersonFooterView"; }

    UIButton* sendSMSButton() const { return sendSMSButton_.get(); }
    UIButton* facetimeButton() const { return facetimeButton_.get(); }

    void layoutSubviews() override;

private:
    std::shared_ptr<UIButton> sendSMSButton_, facetimeButton_;
};

}  // namespace pv
