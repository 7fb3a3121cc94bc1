// A toolbar: a row of bar button items in a bar style. Flexible spaces share
// the width the other items leave; fixed spaces take their own width.
#pragma once

#include <vector>

#include "ui/controllers/navigation_bar.h"

namespace pv {

class UIToolbar : public UIView {
public:
    explicit UIToolbar(const CGRect& frame = {0, 0, 320, 44});
    std::string className() const override { return "UIToolbar"; }

    UIBarStyle barStyle() const { return style_; }
    void setBarStyle(UIBarStyle s) { style_ = s; }
    const std::vector<UIBarButtonItemPtr>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

protected:
    void describe(Dictionary& out) const override;

private:
    UIBarStyle style_ = UIBarStyle::Default;
    std::vector<UIBarButtonItemPtr> items_;
};

}  // namespace pv
