/*
 * Lays out a grid of image buttons, three per row, each reporting its tag to a delegate when
 * tapped. PushButton overrides the button layout so its image fills a fixed content rectangle and
 * its title sits below it. preloadButtons runs from the constructor and builds each button from
 * numbered images with its own content rectangle. setTitle later adds an icon or a title by
 * position.
 */
#include "app/menu_call_view.h"

#include <cstdio>

namespace pv {

// The bounds are ignored: layout always uses the rectangle given to setContentRect.
CGRect PushButton::contentRectForBounds(const CGRect&) const { return contentRect_; }

CGRect PushButton::imageRectForContentRect(const CGRect&) const { return contentRect_; }

// The title sits at y equal to the content height. It starts 9 points left of the image and is 18
// wider, so it overhangs 9 points on each side, and it is one button-font line high. Content {16,
// 13, 72, 75} gives {7, 75, 90, buttonFontSize}.
CGRect PushButton::titleRectForContentRect(const CGRect& contentRect) const {
    return {contentRect.origin.x - 9, contentRect.size.height, contentRect.size.width + 18, UIFont::buttonFontSize()};
}

MenuCallView::MenuCallView(const CGRect& frame) : UIView(frame) { preloadButtons(); }

void MenuCallView::preloadButtons() {
    double x = 0, y = 0;
    // Image names count from 1, while tags and array slots run from 0 to 5.
    for (int i = 0; i < kButtonCount; ++i) {
        char name[32], selectedName[32];
        std::snprintf(name, sizeof name, "sixsqbutton_%d.png", i + 1);
        std::snprintf(selectedName, sizeof selectedName, "sixsqbuttonsel_%d.png", i + 1);
        const UIImagePtr image = UIImage::imageNamed(name);
        const UIImagePtr selected = UIImage::imageNamed(selectedName);
        // A missing image gives a zero-size button.
        const CGSize size = image ? image->size() : CGSize{};
        auto button = makeView<PushButton>(CGRect{x, y, size.width, size.height});
        button->setContentVerticalAlignment(UIControlContentVerticalAlignment::Center);
        button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Center);
        button->setBackgroundImage(image, UIControlStateNormal);
        button->setBackgroundImage(selected, UIControlStateHighlighted);
        button->setBackgroundImage(selected, UIControlStateSelected);
        // The tag is the position that clicked passes to the delegate.
        button->setTag(i);
        button->addTarget(UIControlEventTouchUpInside, [this](UIControl& sender, UIEvent*) { clicked(sender); });
        // Buttons 0 and 3 get 5 more points of x inset, and the top row gets 2 more points of y.
        // Button 0 thus has content {16, 13, 72, 75}.
        CGRect content{11, 11, 72, 75};
        if (i == 0 || i == 3) content.origin.x += 5;  // the left column
        if (i < 3) content.origin.y += 2;             // the top row
        button->setContentRect(content);
        buttons_[i] = button;
        addSubview(button);
        // After the third button, x returns to 0 and the second row starts 9 points above the
        // first row's bottom, so the rows overlap by 9.
        x += size.width;
        if (i == 2) {
            x = 0;
            y += size.height - 9;
        }
    }
}

std::shared_ptr<PushButton> MenuCallView::buttonAtPosition(int position) const {
    if (position < 0 || position >= kButtonCount) return nullptr;
    return buttons_[position];
}

// Either part may be absent, and an out-of-range position does nothing. The title font is 5 points
// under the standard button size, and clipping is off so a title wider than its label still shows.
void MenuCallView::setTitle(const std::optional<std::string>& title, UIImagePtr image, int position) {
    const auto button = buttonAtPosition(position);
    if (!button) return;
    if (image) {
        button->setImage(image, UIControlStateNormal);
        button->setImage(image, UIControlStateSelected);
    }
    if (title) {
        button->titleLabel().setFont(UIFont::systemFontOfSize(UIFont::buttonFontSize() - 5));
        button->titleLabel().setClipsToBounds(false);
        button->setTitle(*title, UIControlStateNormal);
        button->titleLabel().setTextAlignment(UITextAlignment::Center);
    }
}

void MenuCallView::clicked(UIControl& sender) {
    // With no delegate the tap is dropped.
    if (delegate_) delegate_->menuButtonClicked(sender.tag());
}

}  // namespace pv
