/*
 * Resolves per-state button content and lays out an image and a title inside it. Titles, colours,
 * images and backgrounds live in maps keyed by the control-state bitmask, and lookup resolves a
 * state through a chain of fallbacks. Each setter that changes laid-out content calls
 * setNeedsLayout. A later layoutSubviews then reads the current* values and creates the title
 * label and image view only when it first needs them. The content rect is the bounds minus the
 * content insets, and the image and title are placed in it as one block. describe reports the same
 * resolved values, and dumpsSubview keeps the two internal subviews out of the child dump.
 */
#include "ui/views/button.h"

#include <algorithm>

namespace pv {

UIButton::UIButton(const CGRect& frame, UIButtonType type) : UIControl(frame), type_(type) {
    // Only RoundedRect gets a fixed RGB title colour for normal and white for highlighted; every
    // other type starts with white for normal only.
    if (type == UIButtonType::RoundedRect) {
        titleColors_[UIControlStateNormal] = UIColor(0.196, 0.310, 0.522, 1);
        titleColors_[UIControlStateHighlighted] = UIColor::whiteColor();
    } else {
        titleColors_[UIControlStateNormal] = UIColor::whiteColor();
    }
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = std::make_shared<UIButton>(CGRect{}, type);
    // These types get a fixed preset frame; Custom and RoundedRect keep the zero frame from the
    // constructor.
    if (type == UIButtonType::DetailDisclosure || type == UIButtonType::ContactAdd) b->setFrame(CGRect(0, 0, 29, 31));
    if (type == UIButtonType::InfoLight || type == UIButtonType::InfoDark) b->setFrame(CGRect(0, 0, 18, 19));
    return b;
}

template <class T>
std::optional<T> UIButton::lookup(const std::map<unsigned, T>& m, unsigned state) {
    // The state is a bitmask, so an exact entry for a combined state such as Highlighted|Selected
    // (1|4 = 5) wins first.
    if (auto it = m.find(state); it != m.end()) return it->second;
    // Selected and highlighted falls back to selected, then to normal.
    if ((state & UIControlStateSelected) && (state & UIControlStateHighlighted)) {
        if (auto it = m.find(UIControlStateSelected); it != m.end()) return it->second;
    }
    if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second;
    // Nothing is stored for the state or for Normal, so the caller picks its own default.
    return std::nullopt;
}

template <class T>
static void store(std::map<unsigned, T>& m, unsigned state, std::optional<T> v) {
    // Passing nullopt removes the entry rather than storing an empty value, so the state falls
    // back through lookup again.
    if (v) m[state] = std::move(*v);
    else m.erase(state);
}

// Title and title colour mark layout because layoutSubviews is what copies them into the label.
void UIButton::setTitle(std::optional<std::string> t, unsigned s) { store(titles_, s, std::move(t)); setNeedsLayout(); }
void UIButton::setTitleColor(std::optional<UIColor> c, unsigned s) { store(titleColors_, s, std::move(c)); setNeedsLayout(); }
void UIButton::setTitleShadowColor(std::optional<UIColor> c, unsigned s) { store(shadowColors_, s, std::move(c)); }
// A null image erases the state's entry, so that state falls back to Normal's image.
void UIButton::setImage(UIImagePtr i, unsigned s) {
    if (i) images_[s] = std::move(i);
    else images_.erase(s);
    setNeedsLayout();
}
void UIButton::setBackgroundImage(UIImagePtr i, unsigned s) {
    if (i) backgrounds_[s] = std::move(i);
    else backgrounds_.erase(s);
    // The background only requests redisplay, because layoutSubviews places no subview for it.
    setNeedsDisplay();
}

std::optional<std::string> UIButton::titleForState(unsigned s) const { return lookup(titles_, s); }
std::optional<UIColor> UIButton::titleColorForState(unsigned s) const { return lookup(titleColors_, s); }
// An absent entry becomes a null pointer, which callers test as "no image".
UIImagePtr UIButton::imageForState(unsigned s) const { return lookup(images_, s).value_or(nullptr); }
UIImagePtr UIButton::backgroundImageForState(unsigned s) const { return lookup(backgrounds_, s).value_or(nullptr); }

// An empty string stands for "no title". titleSize, layoutSubviews and describe all test emptiness
// rather than presence.
std::string UIButton::currentTitle() const { return titleForState(state()).value_or(""); }
// White is used when neither the state nor Normal has a colour. This only matters after a
// RoundedRect's Normal colour has been cleared.
UIColor UIButton::currentTitleColor() const { return titleColorForState(state()).value_or(UIColor::whiteColor()); }
UIImagePtr UIButton::currentImage() const { return imageForState(state()); }
UIImagePtr UIButton::currentBackgroundImage() const { return backgroundImageForState(state()); }

// Calling this creates the label as a side effect and adds it as a subview, so layoutSubviews
// calls it only when there is something to show.
UILabel& UIButton::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<UILabel>();
        titleLabel_->setFont(UIFont::boldSystemFontOfSize(15));
        titleLabel_->setBackgroundColor(std::nullopt);
        titleLabel_->setTextAlignment(UITextAlignment::Center);
        titleLabel_->setLineBreakMode(UILineBreakMode::MiddleTruncation);
        addSubview(titleLabel_);
    }
    return *titleLabel_;
}

UIImageView& UIButton::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        // Index 0 puts the image view beneath every existing subview, so the title label draws
        // over it.
        insertSubviewAtIndex(imageView_, 0);
    }
    return *imageView_;
}

CGSize UIButton::titleSize() const {
    std::string t = currentTitle();
    if (t.empty()) return {};
    // Before the label exists, the text is measured in the same bold 15-point font the label is
    // created with, so sizes agree before and after creation.
    UIFont f = titleLabel_ ? titleLabel_->font() : UIFont::boldSystemFontOfSize(15);
    return sizeWithFont(t, f);
}

CGRect UIButton::contentRectForBounds(const CGRect& b) const { return UIEdgeInsetsInsetRect(b, contentInsets_); }

// Image and title side by side, placed by the content alignment; each
// rectangle is then shifted by half the difference of its insets.
static double startX(UIControlContentHorizontalAlignment a, const CGRect& c, double w) {
    // Fill starts at the left edge like Left, and every other value centres. Example: content x
    // 10, width 100, block 40, centred gives 10 + 30 = 40.
    switch (a) {
        case UIControlContentHorizontalAlignment::Left:
        case UIControlContentHorizontalAlignment::Fill: return c.minX();
        case UIControlContentHorizontalAlignment::Right: return c.maxX() - w;
        default: return c.minX() + (c.width() - w) / 2;
    }
}

// Fill starts at the top like Top; Center and any other value centre the height in the content
// rect.
static double startY(UIControlContentVerticalAlignment a, const CGRect& c, double h) {
    switch (a) {
        case UIControlContentVerticalAlignment::Top:
        case UIControlContentVerticalAlignment::Fill: return c.minY();
        case UIControlContentVerticalAlignment::Bottom: return c.maxY() - h;
        default: return c.minY() + (c.height() - h) / 2;
    }
}

CGRect UIButton::imageRectForContentRect(const CGRect& c) const {
    UIImagePtr img = currentImage();
    // With no image, this returns a zero-size rect at the content centre.
    if (!img) return {c.midX(), c.midY(), 0, 0};
    CGSize is = img->size(), ts = titleSize();
    // The image is clamped to the content size, so an oversized image never spills past the
    // content rect.
    double iw = std::min(is.width, c.width()), ih = std::min(is.height, c.height());
    // Image and title are aligned together as one block, and the image sits at its left edge.
    // Example: content 0..100, image 20, title 50, centred gives a block of 70 starting at x = 15.
    double x = startX(contentHorizontalAlignment(), c, iw + std::min(ts.width, c.width() - iw));
    double y = startY(contentVerticalAlignment(), c, ih);
    // The shift is half the inset difference. Example: left 10 and right 0 move the image 5 points
    // right.
    return {x + (imageInsets_.left - imageInsets_.right) / 2, y + (imageInsets_.top - imageInsets_.bottom) / 2, iw, ih};
}

CGRect UIButton::titleRectForContentRect(const CGRect& c) const {
    CGSize ts = titleSize();
    // titleSize returns a zero size for an empty title, so width 0 means "no title".
    if (ts.width == 0) return {c.midX(), c.midY(), 0, 0};
    UIImagePtr img = currentImage();
    double iw = img ? std::min(img->size().width, c.width()) : 0;
    // The title gets only the width the image leaves, and it is clamped at 0 when the image
    // already fills the content width.
    double tw = std::max(0.0, std::min(ts.width, c.width() - iw)), th = std::min(ts.height, c.height());
    // The same block start as the image, moved past the image width. In the example above that is
    // 15 + 20 = 35.
    double x = startX(contentHorizontalAlignment(), c, iw + tw) + iw;
    double y = startY(contentVerticalAlignment(), c, th);
    return {x + (titleInsets_.left - titleInsets_.right) / 2, y + (titleInsets_.top - titleInsets_.bottom) / 2, tw, th};
}

void UIButton::layoutSubviews() {
    CGRect content = contentRectForBounds(bounds());
    std::string title = currentTitle();
    // An existing label is still updated and hidden when the title becomes empty, so a stale title
    // never shows.
    if (!title.empty() || titleLabel_) {
        UILabel& l = titleLabel();
        l.setText(title);
        l.setTextColor(currentTitleColor());
        l.setFrame(titleRectForContentRect(content));
        l.setHidden(title.empty());
    }
    UIImagePtr img = currentImage();
    // The image view follows the same rule: it is created only for a real image, then kept and
    // hidden when the image goes away.
    if (img || imageView_) {
        UIImageView& iv = imageView();
        iv.setImage(img);
        iv.setFrame(imageRectForContentRect(content));
        iv.setHidden(!img);
    }
}

// The size argument is ignored. The result is title plus image width and the taller of the two,
// plus insets. Example: title 60x18, image 20x20, all insets 5 gives 90x30.
CGSize UIButton::sizeThatFits(CGSize) const {
    CGSize ts = titleSize();
    UIImagePtr img = currentImage();
    CGSize is = img ? img->size() : CGSize{};
    double w = ts.width + is.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(ts.height, is.height) + contentInsets_.top + contentInsets_.bottom;
    // A background image acts as a minimum size but never shrinks the result.
    if (UIImagePtr bg = currentBackgroundImage()) w = std::max(w, bg->size().width), h = std::max(h, bg->size().height);
    return {w, h};
}

void UIButton::describe(Dictionary& d) const {
    UIControl::describe(d);
    // The type is dumped as its integer value, and Custom is omitted.
    if (type_ != UIButtonType::Custom) d.set("buttonType", static_cast<int>(type_));
    std::string t = currentTitle();
    if (!t.empty()) {
        d.set("title", t);
        d.set("titleColor", currentTitleColor().toValue());
        // Font and frame are dumped only once the label exists, that is, after a layout with a
        // title.
        if (titleLabel_) {
            d.set("titleFont", titleLabel_->font().toValue());
            d.set("titleFrame", toValue(titleLabel_->frame()));
        }
    }
    if (auto img = currentImage()) {
        d.set("image", img->name());
        if (imageView_) d.set("imageFrame", toValue(imageView_->frame()));
    }
    if (auto bg = currentBackgroundImage()) d.set("backgroundImage", bg->toValue());
    Dictionary states;
    // Only exact entries for these three single-bit states are listed, with no fallback. Title
    // colours are not listed; Normal appears through the top-level keys.
    for (unsigned s : {UIControlStateHighlighted, UIControlStateSelected, UIControlStateDisabled}) {
        Dictionary one;
        if (auto it = titles_.find(s); it != titles_.end()) one.set("title", it->second);
        if (auto it = images_.find(s); it != images_.end()) one.set("image", it->second->name());
        if (auto it = backgrounds_.find(s); it != backgrounds_.end()) one.set("backgroundImage", it->second->name());
        if (!one.empty()) states.set(s == UIControlStateHighlighted ? "highlighted" : s == UIControlStateSelected ? "selected" : "disabled", one);
    }
    if (!states.empty()) d.set("states", states);
}

// The internal label and image view are left out of the child list, because their content already
// appears under the title and image keys.
bool UIButton::dumpsSubview(const UIView* v) const { return v != titleLabel_.get() && v != imageView_.get(); }

}  // namespace pv
