/*
 * Lays out bar button items in one row in two passes. The first builds a view for each button and
 * sums the width needed by everything except flexible spaces; the second places items left to
 * right, giving each flexible space an equal share of what is left.
 */
#include "ui/controllers/toolbar.h"

namespace pv {

namespace {
constexpr double kMargin = 6;
constexpr double kGap = 10;

bool isSystem(const UIBarButtonItemPtr& item, UIBarButtonSystemItem which) {
    // Plain items have no system item and so are never spaces.
    return item->systemItem() && *item->systemItem() == which;
}
}  // namespace

UIToolbar::UIToolbar(const CGRect& frame) : UIView(frame) { setAutoresizingMask(UIViewAutoresizingFlexibleWidth); }

void UIToolbar::setItems(std::vector<UIBarButtonItemPtr> items, bool) {
    items_ = std::move(items);
    setNeedsLayout();
}

// The height is always 44; a zero or negative width asks for 320.
CGSize UIToolbar::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : 320, 44}; }

void UIToolbar::layoutSubviews() {
    auto old = subviews();
    for (auto& s : old) s->removeFromSuperview();
    // Item views first, to know what the flexible spaces share. Two buttons
    // side by side keep a gap between them.
    std::vector<UIViewPtr> views(items_.size());
    // A margin on each end.
    double used = 2 * kMargin;
    int flexible = 0;
    bool afterButton = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (isSystem(item, UIBarButtonSystemItem::FlexibleSpace)) {
            ++flexible;
            afterButton = false;
        } else if (isSystem(item, UIBarButtonSystemItem::FixedSpace)) {
            used += item->width();
            afterButton = false;
        } else {
            followChanges(*item, *this);
            views[i] = makeBarButtonView(item);
            // The gap counts only between adjacent buttons; any space in between resets it.
            used += views[i]->frame().width() + (afterButton ? kGap : 0);
            afterButton = true;
        }
    }
    // Example: 320 wide, two 60-wide buttons with one flexible space between: used = 12 + 120 =
    // 132, share = 188, so the buttons sit at x = 6 and x = 254. A crowded bar gets share 0, never
    // negative.
    const double share = flexible ? std::max(0.0, bounds().width() - used) / flexible : 0;
    double x = kMargin;
    afterButton = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (isSystem(item, UIBarButtonSystemItem::FlexibleSpace)) {
            x += share;
            afterButton = false;
        } else if (isSystem(item, UIBarButtonSystemItem::FixedSpace)) {
            x += item->width();
            afterButton = false;
        } else {
            if (afterButton) x += kGap;
            const double w = views[i]->frame().width();
            // Buttons are 30 tall and centred vertically: y = 7 in a 44 bar.
            views[i]->setFrame(CGRect(x, (bounds().height() - 30) / 2, w, 30));
            addSubview(views[i]);
            x += w;
            afterButton = true;
        }
    }
}

void UIToolbar::describe(Dictionary& d) const {
    UIView::describe(d);
    // The style appears in the description only when it is not the default.
    if (style_ != UIBarStyle::Default) d.set("barStyle", static_cast<int>(style_));
    Array items;
    for (const auto& item : items_) items.push_back(item->toValue());
    d.set("items", items);
}

}  // namespace pv
