// A button: per-state titles, title colours, images and background images;
// content, title and image insets; a layout of image and title that
// subclasses may override through the three rectangle methods.
#pragma once

#include <map>
#include <optional>

#include "ui/graphics/image.h"
#include "ui/views/control.h"
#include "ui/views/image_view.h"
#include "ui/views/label.h"

namespace pv {

// describe writes these as integers, so the dump values 1 to 5 follow this order.
enum class UIButtonType { Custom = 0, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class UIButton : public UIControl {
public:
    explicit UIButton(const CGRect& frame = {}, UIButtonType type = UIButtonType::Custom);
    // Use this for the preset sizes of the disclosure, contact-add and info types; the constructor
    // leaves the frame as given.
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    std::string className() const override { return "UIButton"; }

    UIButtonType buttonType() const { return type_; }

    // A nullopt or null argument removes the entry for exactly that state value.
    void setTitle(std::optional<std::string> title, unsigned state);
    void setTitleColor(std::optional<UIColor> color, unsigned state);
    void setTitleShadowColor(std::optional<UIColor> color, unsigned state);
    void setImage(UIImagePtr image, unsigned state);
    void setBackgroundImage(UIImagePtr image, unsigned state);
    // These resolve through lookup: the exact state, then Selected for Selected|Highlighted, then
    // Normal.
    std::optional<std::string> titleForState(unsigned state) const;
    std::optional<UIColor> titleColorForState(unsigned state) const;
    UIImagePtr imageForState(unsigned state) const;
    UIImagePtr backgroundImageForState(unsigned state) const;

    // For the current state, falling back to the normal state.
    std::string currentTitle() const;
    // Falls back to white when no colour resolves.
    UIColor currentTitleColor() const;
    UIImagePtr currentImage() const;
    UIImagePtr currentBackgroundImage() const;

    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets i) { contentInsets_ = i; setNeedsLayout(); }
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets i) { titleInsets_ = i; setNeedsLayout(); }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets i) { imageInsets_ = i; setNeedsLayout(); }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }

    UILabel& titleLabel();
    UIImageView& imageView();

    virtual CGRect backgroundRectForBounds(const CGRect& bounds) const { return bounds; }
    // layoutSubviews passes bounds through this, so an override moves both title and image.
    virtual CGRect contentRectForBounds(const CGRect& bounds) const;
    virtual CGRect titleRectForContentRect(const CGRect& contentRect) const;
    virtual CGRect imageRectForContentRect(const CGRect& contentRect) const;

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

protected:
    void describe(Dictionary& out) const override;
    bool dumpsSubview(const UIView* v) const override;

private:
    // Shared by the four per-state getters; the template works for any map value type.
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
    // Returns a zero size when currentTitle is empty.
    CGSize titleSize() const;

    UIButtonType type_;
    // Each map is keyed by a UIControlState bitmask, and combined states are separate keys.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, UIColor> shadowColors_;
    std::map<unsigned, UIImagePtr> images_;
    std::map<unsigned, UIImagePtr> backgrounds_;
    UIEdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool showsTouch_ = false, adjustsImage_ = true;
    // Both stay null until titleLabel() or imageView() first runs.
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
};

}  // namespace pv
