/*
 * Builds buttons from bar button items and lays out the top navigation item of a bar: prompt, left
 * or back button, right button, and a centred title or title view. The bar keeps raw item pointers
 * in items_, and each push, setItems and layout points the items' onChange at setNeedsLayout
 * through a weak reference, so a change only marks the bar for layout and a bar already gone is
 * never touched. Each layout removes every subview and rebuilds all of them from topItem, so no
 * button view lives from one layout to the next.
 */
#include "ui/controllers/navigation_bar.h"

#include "platform/services/system_strings.h"

namespace pv {

namespace {
// The enum's integer value is the index into names, so the list must follow the enum's order, and
// the value must be within the 23 entries.
const char* systemItemName(UIBarButtonSystemItem s) {
    static const char* names[] = {"Done", "Cancel", "Edit", "Save", "Add", "FlexibleSpace", "FixedSpace",
                                  "Compose", "Reply", "Action", "Organize", "Bookmarks", "Search", "Refresh",
                                  "Stop", "Camera", "Trash", "Play", "Pause", "Rewind", "FastForward", "Undo", "Redo"};
    return names[static_cast<int>(s)];
}
}  // namespace

// A custom view is returned as it stands, with no frame, tag or target set here; every other item
// gets a new button.
std::shared_ptr<UIView> makeBarButtonView(const UIBarButtonItemPtr& item) {
    if (item->customView()) return item->customView();
    auto b = std::make_shared<UIButton>();
    std::string title = item->displayTitle();
    if (!title.empty()) b->setTitle(title, UIControlStateNormal);
    // A glyph in the place of an icon needs the size of one.
    if (item->showsGlyph()) b->titleLabel().setFont(UIFont::boldSystemFontOfSize(20));
    if (item->image()) b->setImage(item->image(), UIControlStateNormal);
    if (item->systemItem()) b->setAccessibilityLabel(systemItemName(*item->systemItem()));
    b->setEnabled(item->isEnabled());
    b->setStringTag("barButton");
    // An explicit positive width wins; otherwise the title's width plus 20, but never below 40. A
    // title measuring 30 gives 50; an empty title measures 0, gives 20 and so 40.
    double w = item->width() > 0 ? item->width() : std::max(sizeWithFont(title, UIFont::boldSystemFontOfSize(12)).width + 20, 40.0);
    b->setFrame(CGRect(0, 7, w, 30));
    // The target holds the item weakly, so the button does not keep it alive, and a tap after the
    // item is gone does nothing.
    std::weak_ptr<UIBarButtonItem> weak = item;
    b->addTarget(UIControlEventTouchUpInside, [weak](UIControl&, UIEvent*) {
        if (auto i = weak.lock()) i->trigger();
    });
    return b;
}

UINavigationBar::UINavigationBar(const CGRect& frame) : UIView(frame) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
}

// The assignment replaces any earlier onChange, so the item reports only to the bar that last
// hooked it.
void followChanges(UIBarButtonItem& item, UIView& bar) {
    std::weak_ptr<UIView> weak = bar.weak_from_this();
    item.onChange = [weak] {
        if (auto v = weak.lock()) v->setNeedsLayout();
    };
}

// Null items are skipped; like followChanges, this overwrites the item's onChange.
void UINavigationBar::watch(UINavigationItem* item) {
    if (!item) return;
    std::weak_ptr<UIView> self = weak_from_this();
    item->onChange = [self] {
        if (auto v = self.lock()) v->setNeedsLayout();
    };
}

// The animated flag is not used here; the item is pushed, hooked and shown at the next layout.
void UINavigationBar::pushNavigationItem(UINavigationItem* item, bool) {
    items_.push_back(item);
    watch(item);
    setNeedsLayout();
}

void UINavigationBar::popNavigationItem(bool) {
    if (!items_.empty()) items_.pop_back();
    setNeedsLayout();
}

void UINavigationBar::setItems(std::vector<UINavigationItem*> items) {
    items_ = std::move(items);
    for (auto* i : items_) watch(i);
    setNeedsLayout();
}

// The id replaces the "barButton" tag, and is also set on a custom view.
std::shared_ptr<UIView> UINavigationBar::makeItemView(const UIBarButtonItemPtr& item, const std::string& id) {
    followChanges(*item, *this);
    auto v = makeBarButtonView(item);
    v->setStringTag(id);
    return v;
}

// 44 points high, or 74 with a prompt (a 30-point prompt strip above the 44-point bar); a zero or
// negative width becomes 320.
CGSize UINavigationBar::sizeThatFits(CGSize size) const {
    bool prompt = topItem() && topItem()->prompt();
    return {size.width > 0 ? size.width : 320, prompt ? 74.0 : 44.0};
}

void UINavigationBar::layoutSubviews() {
    // Iterates a copy, as each removeFromSuperview changes the list of subviews.
    auto copy = subviews();
    for (auto& s : copy) s->removeFromSuperview();
    UINavigationItem* top = topItem();
    if (!top) return;
    double w = bounds().width();
    double barTop = top->prompt() ? 30 : 0;
    if (top->prompt()) {
        auto p = std::make_shared<UILabel>(CGRect(0, 5, w, 20));
        p->setText(*top->prompt());
        p->setTextAlignment(UITextAlignment::Center);
        p->setBackgroundColor(std::nullopt);
        p->setStringTag("prompt");
        addSubview(p);
    }
    // leftEdge and rightEdge track the free span left for the title, each starting 5 points in
    // from its side.
    double leftEdge = 5, rightEdge = w - 5;
    if (top->leftBarButtonItem()) {
        auto v = makeItemView(top->leftBarButtonItem(), "left");
        CGRect f = v->frame();
        v->setFrame(CGRect(leftEdge, barTop + 7, f.width(), 30));
        leftEdge += f.width() + 5;
        addSubview(v);
    } else if (UINavigationItem* back = backItem(); back && !top->hidesBackButton()) {
        if (back->backBarButtonItem()) followChanges(*back->backBarButtonItem(), *this);
        // Its title is the back item's backBarButtonItem title, else the back item's title, else
        // the localized "Back".
        std::string t = back->backBarButtonItem() ? back->backBarButtonItem()->displayTitle() : back->title();
        if (t.empty()) t = localizedSystemString("Back");
        auto b = std::make_shared<UIButton>();
        b->setTitle(t, UIControlStateNormal);
        b->setStringTag("back");
        double bw = sizeWithFont(t, UIFont::boldSystemFontOfSize(12)).width + 25;
        b->setFrame(CGRect(leftEdge, barTop + 7, bw, 30));
        leftEdge += bw + 5;
        std::weak_ptr<UIView> self = weak_from_this();
        // The lambda keeps a raw this, but calls onBack only while the weak reference still locks.
        b->addTarget(UIControlEventTouchUpInside, [this, self](UIControl&, UIEvent*) {
            if (self.lock() && onBack) onBack();
        });
        addSubview(b);
    }
    if (top->rightBarButtonItem()) {
        auto v = makeItemView(top->rightBarButtonItem(), "right");
        CGRect f = v->frame();
        // The right button is placed inward from the right edge, so rightEdge ends at its left
        // side.
        rightEdge -= f.width();
        v->setFrame(CGRect(rightEdge, barTop + 7, f.width(), 30));
        addSubview(v);
    }
    if (top->titleView()) {
        auto tv = top->titleView();
        CGRect f = tv->frame();
        // A title view is centred on the full width and within the 44-point band under any prompt,
        // without regard to the buttons.
        tv->setFrame(CGRect((w - f.width()) / 2, barTop + (44 - f.height()) / 2, f.width(), f.height()));
        addSubview(tv);
    } else {
        // The title label fills only the span between the buttons; its width is clamped to 0 when
        // they overlap.
        auto t = std::make_shared<UILabel>(CGRect(leftEdge, barTop + 8, std::max(0.0, rightEdge - leftEdge), 27));
        t->setText(top->title());
        t->setFont(UIFont::boldSystemFontOfSize(20));
        t->setTextColor(UIColor::whiteColor());
        t->setTextAlignment(UITextAlignment::Center);
        t->setBackgroundColor(std::nullopt);
        t->setStringTag("title");
        addSubview(t);
    }
}

void UINavigationBar::describe(Dictionary& d) const {
    UIView::describe(d);
    // The bar style is written only when it is not the default.
    if (style_ != UIBarStyle::Default) d.set("barStyle", static_cast<int>(style_));
    if (tint_) d.set("tintColor", tint_->toValue());
    if (auto* top = topItem()) d.set("topItem", top->toValue());
}

}  // namespace pv
