/*
 * Builds bar buttons through four factory functions and turns bar items and navigation items into
 * dictionaries of what they show. Each factory sets one kind of content (system item, title, image
 * or custom view), plus a style and an action for the first three. A system item's caption is
 * looked up only when a title is asked for, so a later setTitle overrides it. Each navigation-item
 * setter here ends in changed(), which tells whatever bar listens through onChange.
 */
#include "ui/controllers/bar_items.h"

#include "platform/services/system_strings.h"
#include "ui/views/view.h"

namespace pv {

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withSystemItem(UIBarButtonSystemItem item, Action action) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->system_ = item;
    // Only the Done item gets the Done style; every other system item, the space items included,
    // is Bordered.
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

// A custom-view item keeps the Plain default style and has no action, so trigger does nothing for
// it until setAction gives it one.
std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withCustomView(std::shared_ptr<UIView> view) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->customView_ = std::move(view);
    return b;
}

namespace {

// A system item's caption, and whether that caption is drawn as a glyph in place of words.
struct SystemCaption {
    const char* text;
    bool glyph;  // stands in for an icon
};

// The space items fall out of the switch and get an empty, non-glyph caption, so they show no
// text.
SystemCaption captionOf(UIBarButtonSystemItem item) {
    switch (item) {
        case UIBarButtonSystemItem::Done: return {"Done", false};
        case UIBarButtonSystemItem::Cancel: return {"Cancel", false};
        case UIBarButtonSystemItem::Edit: return {"Edit", false};
        case UIBarButtonSystemItem::Save: return {"Save", false};
        case UIBarButtonSystemItem::Undo: return {"Undo", false};
        case UIBarButtonSystemItem::Redo: return {"Redo", false};
        case UIBarButtonSystemItem::Add: return {"+", true};
        case UIBarButtonSystemItem::Refresh: return {"↻", true};
        case UIBarButtonSystemItem::Compose: return {"✎", true};
        case UIBarButtonSystemItem::Reply: return {"↩", true};
        case UIBarButtonSystemItem::Action: return {"↗", true};
        case UIBarButtonSystemItem::Organize: return {"▤", true};
        case UIBarButtonSystemItem::Bookmarks: return {"☰", true};
        case UIBarButtonSystemItem::Search: return {"⌕", true};
        case UIBarButtonSystemItem::Stop: return {"✕", true};
        case UIBarButtonSystemItem::Camera: return {"◉", true};
        case UIBarButtonSystemItem::Trash: return {"⌦", true};
        case UIBarButtonSystemItem::Play: return {"▶", true};
        case UIBarButtonSystemItem::Pause: return {"❚❚", true};
        case UIBarButtonSystemItem::Rewind: return {"◀◀", true};
        case UIBarButtonSystemItem::FastForward: return {"▶▶", true};
        case UIBarButtonSystemItem::FlexibleSpace:
        case UIBarButtonSystemItem::FixedSpace: break;
    }
    return {"", false};
}

}  // namespace

std::string UIBarButtonItem::displayTitle() const {
    // A set title always wins, and an item with no system item returns its title as it is, even
    // when that title is empty.
    if (!title_.empty() || !system_) return title_;
    const SystemCaption caption = captionOf(*system_);
    // The platform's own words are in its language; glyphs stay as they are.
    return caption.glyph ? caption.text : localizedSystemString(caption.text);
}

// Mirrors displayTitle: a glyph shows only when no title overrides the system caption.
bool UIBarButtonItem::showsGlyph() const { return title_.empty() && system_ && captionOf(*system_).glyph; }

void UIBarButtonItem::trigger() {
    if (enabled_ && action_) {
        // Runs a copy, so an action that calls setAction on its own item does not destroy the
        // function while it is running.
        Action a = action_;
        a(*this);
    }
}

// Only fields that are set or differ from their defaults are written: enabled appears only as
// false, and systemItem is written as the enum's position, so Edit is written as 2.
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

// Left and right items nest as their own dictionaries; the back item and the title view are not
// written.
Value UINavigationItem::toValue() const {
    Dictionary d{{"title", title_}};
    if (prompt_) d.set("prompt", *prompt_);
    if (left_) d.set("left", left_->toValue());
    if (right_) d.set("right", right_->toValue());
    if (hidesBack_) d.set("hidesBackButton", true);
    return d;
}

}  // namespace pv
