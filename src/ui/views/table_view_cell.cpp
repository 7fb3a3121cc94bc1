/*
 * Builds and lays out one table row. The constructor makes a content view holding a text label
 * and, for every style except Default, a detail label, with fonts and colours chosen per style.
 * The image view is created only when first asked for. layoutSubviews trims the width for a
 * section index and reserves room on the right for the accessory. It then sizes the content view
 * to what is left and places the image and labels inside it by style. describe adds the cell's
 * state to what the base view reports.
 */
#include "ui/views/table_view_cell.h"

#include <algorithm>

#include "ui/views/table_view.h"

namespace pv {

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
    // The content view starts at the cell's bounds and its autoresizing mask makes it follow the
    // cell's size. layoutSubviews later narrows it for the accessory.
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentView_->setStringTag("contentView");
    addSubview(contentView_);
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setBackgroundColor(std::nullopt);
    textLabel_->setStringTag("textLabel");
    contentView_->addSubview(textLabel_);
    switch (style) {
        case UITableViewCellStyle::Default: textLabel_->setFont(UIFont::boldSystemFontOfSize(20)); break;
        case UITableViewCellStyle::Value1:
        // Value1 gets a 17-point bold text label and Subtitle an 18-point one.
        case UITableViewCellStyle::Subtitle: textLabel_->setFont(UIFont::boldSystemFontOfSize(style == UITableViewCellStyle::Value1 ? 17 : 18)); break;
        case UITableViewCellStyle::Value2:
            textLabel_->setFont(UIFont::boldSystemFontOfSize(12));
            textLabel_->setTextColor(UIColor(0.318, 0.4, 0.569, 1));
            textLabel_->setTextAlignment(UITextAlignment::Right);
            break;
    }
    // In the Default style detailTextLabel_ stays null. layoutSubviews only touches it in the
    // other styles, and describe checks it before use.
    if (style != UITableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setBackgroundColor(std::nullopt);
        detailTextLabel_->setStringTag("detailTextLabel");
        if (style == UITableViewCellStyle::Value1) {
            detailTextLabel_->setFont(UIFont::systemFontOfSize(17));
            detailTextLabel_->setTextColor(UIColor(0.22, 0.329, 0.529, 1));
            detailTextLabel_->setTextAlignment(UITextAlignment::Right);
        } else if (style == UITableViewCellStyle::Value2) {
            detailTextLabel_->setFont(UIFont::boldSystemFontOfSize(15));
        } else {
            detailTextLabel_->setFont(UIFont::systemFontOfSize(14));
            detailTextLabel_->setTextColor(UIColor::grayColor());
        }
        contentView_->addSubview(detailTextLabel_);
    }
}

UIImageView* UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        imageView_->setStringTag("imageView");
        // Inserted at index 0, the image view comes before both labels in the content view's
        // subviews. setNeedsLayout makes the next layout give it a frame.
        contentView_->insertSubviewAtIndex(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_.get();
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType t) {
    accessoryType_ = t;
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(UIViewPtr v) {
    // The old view is taken off only if it is still this cell's child. The new view is not added
    // here; layoutSubviews adds it on the next pass.
    if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    setNeedsLayout();
}

void UITableViewCell::setSelected(bool s, bool) {
    selected_ = s;
    setNeedsDisplay();
    // Only selection highlights the text label, and not when the selection style is None.
    // setHighlighted leaves the label alone, and both setters ignore the animated flag.
    textLabel_->setHighlighted(s && selectionStyle_ != UITableViewCellSelectionStyle::None);
}

void UITableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
    setNeedsDisplay();
}

void UITableViewCell::layoutSubviews() {
    CGRect b = bounds();
    // With a section index shown, the accessory and labels are laid out as if the cell were
    // kSectionIndexWidth narrower, clamped at zero.
    if (table_ && table_->showsSectionIndex()) b.size.width = std::max(0.0, b.width() - UITableView::kSectionIndexWidth);
    double accessoryWidth = 0;
    if (accessoryView_) {
        if (accessoryView_->superview() != this) addSubview(accessoryView_);
        CGRect f = accessoryView_->frame();
        // A custom view keeps its own size and sits 10 points from the right, centred vertically.
        // For a 24-wide view in a 320-wide cell, x = 320 − 10 − 24 = 286 and 34 points are
        // reserved.
        accessoryWidth = f.width() + 10;
        accessoryView_->setFrame(CGRect(b.width() - 10 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()));
    } else if (accessoryType_ == UITableViewCellAccessoryType::DetailDisclosureButton) {
        // The button is made once and kept across layouts and type changes. Its tap is forwarded
        // to the table only while the cell has one.
        if (!disclosureButton_) {
            disclosureButton_ = UIButton::buttonWithType(UIButtonType::DetailDisclosure);
            disclosureButton_->setStringTag("accessoryButton");
            disclosureButton_->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) {
                if (table_) table_->accessoryButtonTappedForCell(this);
            });
        }
        if (disclosureButton_->superview() != this) addSubview(disclosureButton_);
        // A 29×31 button, 10 points from the right edge. In a 44-point-tall cell its y is (44 −
        // 31) / 2 = 6.5.
        disclosureButton_->setFrame(CGRect(b.width() - 39, (b.height() - 31) / 2, 29, 31));
        accessoryWidth = 39;
    } else if (accessoryType_ != UITableViewCellAccessoryType::None) {
        // Disclosure indicator and checkmark add no view here but still reserve 30 points.
        accessoryWidth = 30;
    }
    // When the type moves away from DetailDisclosureButton, or an accessory view takes over, the
    // kept button is taken off the cell.
    if (disclosureButton_ && accessoryType_ != UITableViewCellAccessoryType::DetailDisclosureButton) {
        disclosureButton_->removeFromSuperview();
    }
    // For example, a 320-wide cell with a checkmark gets a 290-wide content view.
    contentView_->setFrame(CGRect(0, 0, b.width() - accessoryWidth, b.height()));
    CGRect c = contentView_->bounds();
    double x = 10;
    // The image view is placed only when it holds an image. It keeps the image's width and is
    // clamped to the content height. A 40-wide image moves the labels from x = 10 to x = 60.
    if (imageView_ && imageView_->image()) {
        CGSize s = imageView_->image()->size();
        double h = std::min(s.height, c.height());
        imageView_->setFrame(CGRect(x, (c.height() - h) / 2, s.width, h));
        x += s.width + 10;
    }
    // Width for the labels after the left offset and a 10-point right margin, never negative.
    double w = std::max(0.0, c.width() - x - 10);
    switch (style_) {
        case UITableViewCellStyle::Default: textLabel_->setFrame(CGRect(x, 0, w, c.height())); break;
        case UITableViewCellStyle::Value1:
            // Value1 splits the width in half: the title on the left, the right-aligned detail on
            // the right.
            textLabel_->setFrame(CGRect(x, 0, w / 2, c.height()));
            detailTextLabel_->setFrame(CGRect(x + w / 2, 0, w / 2, c.height()));
            break;
        case UITableViewCellStyle::Value2:
            textLabel_->setFrame(CGRect(x, 0, 67, c.height()));
            // Value2 has a fixed 67-wide title and the detail 73 points after x. Its width,
            // c.width − x − 83, is the space left after those 73 and a 10-point right margin.
            detailTextLabel_->setFrame(CGRect(x + 73, 0, std::max(0.0, c.width() - x - 83), c.height()));
            break;
        case UITableViewCellStyle::Subtitle:
            // Subtitle stacks the labels. In a 44-tall cell the title starts at y 2 and is 24.2
            // tall, and the detail starts at y 24.2 and is 17.6 tall.
            textLabel_->setFrame(CGRect(x, 2, w, c.height() * 0.55));
            detailTextLabel_->setFrame(CGRect(x, c.height() * 0.55, w, c.height() * 0.4));
            break;
    }
}

void UITableViewCell::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("style", static_cast<int>(style_));
    // Optional entries are written only when set: the reuse identifier when non-empty, detail text
    // when the label exists, the image name when an image is set, the accessory when not None, and
    // selected only when true.
    if (!reuseIdentifier_.empty()) d.set("reuseIdentifier", reuseIdentifier_);
    d.set("text", textLabel_->text());
    if (detailTextLabel_) d.set("detailText", detailTextLabel_->text());
    if (imageView_ && imageView_->image()) d.set("image", imageView_->image()->name());
    if (accessoryType_ != UITableViewCellAccessoryType::None) d.set("accessoryType", static_cast<int>(accessoryType_));
    d.set("selectionStyle", static_cast<int>(selectionStyle_));
    if (selected_) d.set("selected", true);
}

}  // namespace pv
