// Items shown by bars: bar buttons (system or titled), tab-bar items with
// badges, and the navigation item of a screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/value.h"
#include "ui/graphics/image.h"

namespace pv {

class UIView;

// The order matters: toValue writes these as integers, so Done is 0 and Redo is 22, and inserting
// a new value renumbers everything after it.
enum class UIBarButtonSystemItem {
    Done = 0, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize,
    Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo
};
// Plain is the default for an item that is never given a style.
enum class UIBarButtonItemStyle { Plain = 0, Bordered, Done };

// Built as a shared pointer by the with… factories. The shown fields change through setters that
// call onChange, while the tag, width and action are set without telling the bar.
class UIBarButtonItem {
public:
    using Action = std::function<void(UIBarButtonItem&)>;

    static std::shared_ptr<UIBarButtonItem> withSystemItem(UIBarButtonSystemItem item, Action action = {});
    static std::shared_ptr<UIBarButtonItem> withTitle(std::string title, UIBarButtonItemStyle style, Action action = {});
    static std::shared_ptr<UIBarButtonItem> withImage(UIImagePtr image, UIBarButtonItemStyle style, Action action = {});
    static std::shared_ptr<UIBarButtonItem> withCustomView(std::shared_ptr<UIView> view);

    // The text shown: the title, or the system item's own caption (a glyph
    // for the items drawn as icons).
    std::string displayTitle() const;
    // Whether that caption is a glyph standing for an icon.
    bool showsGlyph() const;
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); changed(); }
    std::optional<UIBarButtonSystemItem> systemItem() const { return system_; }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s) { style_ = s; changed(); }
    const UIImagePtr& image() const { return image_; }
    const std::shared_ptr<UIView>& customView() const { return customView_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; changed(); }
    int tag() const { return tag_; }
    // Tag and width are plain storage: setting them does not call onChange, and toValue writes
    // neither.
    void setTag(int t) { tag_ = t; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    // Replacing the action does not notify the bar, because nothing shown changes.
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }

    // What a tap does: runs the action when the item is enabled.
    void trigger();

    Value toValue() const;

    // Bars that show the item refresh through this.
    std::function<void()> onChange;

private:
    // Every setter of a shown field goes through here; with no listener set, the change is only
    // stored.
    void changed() {
        if (onChange) onChange();
    }
    std::string title_;
    std::optional<UIBarButtonSystemItem> system_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    UIImagePtr image_;
    std::shared_ptr<UIView> customView_;
    bool enabled_ = true;
    int tag_ = 0;
    double width_ = 0;
    Action action_;
};
using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

// Its fields are public, and assigning them directly skips onChange, so the tab bar showing the
// item is not told. Use the setters to have it redraw.
class UITabBarItem {
public:
    std::string title;
    UIImagePtr image;
    int tag = 0;
    // An empty optional means no badge; a set badge is written by toValue even when its text is
    // empty.
    std::optional<std::string> badgeValue;
    bool enabled = true;
    // Told when a setter changes the item: the tab bar showing it redraws.
    std::function<void()> onChange;

    void setTitle(std::string t) { title = std::move(t); changed(); }
    void setImage(UIImagePtr i) { image = std::move(i); changed(); }
    void setBadgeValue(std::optional<std::string> v) { badgeValue = std::move(v); changed(); }
    void setEnabled(bool e) { enabled = e; changed(); }
    Value toValue() const;

private:
    void changed() {
        if (onChange) onChange();
    }
};

// Holds what a screen shows in its navigation bar; every setter, the two bar-button setters
// included, calls changed() after storing its value.
class UINavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); changed(); }
    const std::optional<std::string>& prompt() const { return prompt_; }
    void setPrompt(std::optional<std::string> p) { prompt_ = std::move(p); changed(); }
    const std::shared_ptr<UIView>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> v) { titleView_ = std::move(v); changed(); }
    const UIBarButtonItemPtr& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(UIBarButtonItemPtr item, bool animated = false);
    const UIBarButtonItemPtr& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(UIBarButtonItemPtr item, bool animated = false);
    const UIBarButtonItemPtr& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(UIBarButtonItemPtr item) { back_ = std::move(item); changed(); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h) { hidesBack_ = h; changed(); }

    Value toValue() const;
    // Only one listener fits: setting a new one replaces the old.
    std::function<void()> onChange;

private:
    void changed() {
        if (onChange) onChange();
    }
    std::string title_;
    std::optional<std::string> prompt_;
    std::shared_ptr<UIView> titleView_;
    // Shared, so the same button item may be placed in more than one navigation item.
    UIBarButtonItemPtr left_, right_, back_;
    bool hidesBack_ = false;
};

}  // namespace pv
