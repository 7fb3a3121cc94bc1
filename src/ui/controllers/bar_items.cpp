#include "ui/controllers/bar_items.h"

#include "ui/views/view.h"

namespace pv {

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withSystemItem(UIBarButtonSystemItem item, Action action) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->system_ = item;
    b->style_ = item == UIBarButtonSystemItem::Done ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withTitle(std::string title, UIBarButtonItemStyle style, Action action) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->title_ = std::move(title);
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withImage(UIImagePtr image, UIBarButtonItemStyle style, Action action) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->image_ = std::move(image);
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withCustomView(std::shared_ptr<UIView> view) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->customView_ = std::move(view);
    return b;
}

std::string UIBarButtonItem::displayTitle() const {
    if (!title_.empty() || !system_) return title_;
    switch (*system_) {
        case UIBarButtonSystemItem::Done: return "Done";
        case UIBarButtonSystemItem::Cancel: return "Cancel";
        case UIBarButtonSystemItem::Edit: return "Edit";
        case UIBarButtonSystemItem::Save: return "Save";
        case UIBarButtonSystemItem::Undo: return "Undo";
        case UIBarButtonSystemItem::Redo: return "Redo";
        // Items drawn as icons show a glyph in their place.
        case UIBarButtonSystemItem::Add: return "+";
        case UIBarButtonSystemItem::Refresh: return "↻";
        case UIBarButtonSystemItem::Compose: return "✎";
        case UIBarButtonSystemItem::Reply: return "↩";
        case UIBarButtonSystemItem::Action: return "↗";
        case UIBarButtonSystemItem::Organize: return "▤";
        case UIBarButtonSystemItem::Bookmarks: return "☰";
        case UIBarButtonSystemItem::Search: return "⌕";
        case UIBarButtonSystemItem::Stop: return "✕";
        case UIBarButtonSystemItem::Camera: return "◉";
        case UIBarButtonSystemItem::Trash: return "⌦";
        case UIBarButtonSystemItem::Play: return "▶";
        case UIBarButtonSystemItem::Pause: return "❚❚";
        case UIBarButtonSystemItem::Rewind: return "◀◀";
        case UIBarButtonSystemItem::FastForward: return "▶▶";
        case UIBarButtonSystemItem::FlexibleSpace:
        case UIBarButtonSystemItem::FixedSpace: return {};
    }
    return {};
}

bool UIBarButtonItem::showsGlyph() const {
    if (!title_.empty() || !system_) return false;
    switch (*system_) {
        case UIBarButtonSystemItem::Done:
        case UIBarButtonSystemItem::Cancel:
        case UIBarButtonSystemItem::Edit:
        case UIBarButtonSystemItem::Save:
        case UIBarButtonSystemItem::Undo:
        case UIBarButtonSystemItem::Redo:
        case UIBarButtonSystemItem::FlexibleSpace:
        case UIBarButtonSystemItem::FixedSpace: return false;
        default: return true;
    }
}

void UIBarButtonItem::trigger() {
    if (enabled_ && action_) {
        Action a = action_;
        a(*this);
    }
}

Value UIBarButtonItem::toValue() const {
    Dictionary d;
    if (system_) d.set("systemItem", static_cast<int>(*system_));
    std::string t = displayTitle();
    if (!t.empty()) d.set("title", t);
    d.set("style", static_cast<int>(style_));
    if (image_) d.set("image", image_->name());
    if (!enabled_) d.set("enabled", false);
    if (customView_) d.set("customView", customView_->dump());
    return d;
}

Value UITabBarItem::toValue() const {
    Dictionary d{{"title", title}};
    if (image) d.set("image", image->name());
    if (badgeValue) d.set("badge", *badgeValue);
    if (!enabled) d.set("enabled", false);
    return d;
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItemPtr item, bool) {
    left_ = std::move(item);
    changed();
}

void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item, bool) {
    right_ = std::move(item);
    changed();
}

Value UINavigationItem::toValue() const {
    Dictionary d{{"title", title_}};
    if (prompt_) d.set("prompt", *prompt_);
    if (left_) d.set("left", left_->toValue());
    if (right_) d.set("right", right_->toValue());
    if (hidesBack_) d.set("hidesBackButton", true);
    return d;
}

}  // namespace pv
