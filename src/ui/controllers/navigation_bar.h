// The navigation bar: shows the top navigation item (title or title view,
// prompt, left or back button, right button) as tappable buttons.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/controllers/bar_items.h"
#include "ui/views/button.h"

namespace pv {

enum class UIBarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class UINavigationBar : public UIView {
public:
    explicit UINavigationBar(const CGRect& frame = {0, 0, 320, 44});
    std::string className() const override { return "UINavigationBar"; }

    UIBarStyle barStyle() const { return style_; }
    void setBarStyle(UIBarStyle s) { style_ = s; setNeedsLayout(); }
    std::optional<UIColor> tintColor() const { return tint_; }
    void setTintColor(std::optional<UIColor> c) { tint_ = std::move(c); }

    // The items of a bar used on its own (not by a navigation controller).
    void pushNavigationItem(UINavigationItem* item, bool animated);
    void popNavigationItem(bool animated);
    UINavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back(); }
    UINavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
    void setItems(std::vector<UINavigationItem*> items);

    // What the back button does (the navigation controller pops).
    std::function<void()> onBack;

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

protected:
    void describe(Dictionary& out) const override;

private:
    std::shared_ptr<UIView> makeItemView(const UIBarButtonItemPtr& item, const std::string& id);
    void watch(UINavigationItem* item);

    UIBarStyle style_ = UIBarStyle::Default;
    std::optional<UIColor> tint_;
    std::vector<UINavigationItem*> items_;
};

// A button that stands for a bar button item on a bar.
std::shared_ptr<UIView> makeBarButtonView(const UIBarButtonItemPtr& item);
// The bar lays itself out again when the item it shows changes (enabled,
// title, style).
void followChanges(UIBarButtonItem& item, UIView& bar);

}  // namespace pv
