// A table row's view: a content view with a text label, a detail label and
// an image view laid out by the cell style, an accessory and a selection.
#pragma once

#include "ui/views/button.h"
#include "ui/views/image_view.h"
#include "ui/views/label.h"

namespace pv {

class UITableView;

// describe writes these enums as ints, so their declared order is what appears in a description.
enum class UITableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class UITableViewCellSelectionStyle { None = 0, Blue, Gray };

class UITableViewCell : public UIView {
public:
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "UITableViewCell"; }

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // The content view is created in the constructor, so this reference is never null.
    UIView& contentView() { return *contentView_; }
    UILabel* textLabel() { return textLabel_.get(); }
    // Null in the default style.
    UILabel* detailTextLabel() { return detailTextLabel_.get(); }
    // Creates and inserts the image view on first call, so calling it just to look also adds the
    // view.
    UIImageView* imageView();

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType t);
    // When set, the accessory view wins over accessoryType in layoutSubviews.
    const UIViewPtr& accessoryView() const { return accessoryView_; }
    void setAccessoryView(UIViewPtr v);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    // This does not update the text label's highlight; the next setSelected call applies the new
    // style.
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    virtual void prepareForReuse() {}

    // The table showing the cell (set by the table).
    UITableView* tableView() const { return table_; }
    // The table is not owned. layoutSubviews uses it for the section index, and the disclosure
    // button reports taps to it.
    void setTableView(UITableView* t) { table_ = t; }

    void layoutSubviews() override;

protected:
    void describe(Dictionary& out) const override;

private:
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    UIViewPtr accessoryView_;
    // Made lazily by layoutSubviews; when the accessory type changes it is only removed from the
    // cell, not destroyed.
    std::shared_ptr<UIButton> disclosureButton_;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Blue;
    bool selected_ = false, highlighted_ = false;
    UITableView* table_ = nullptr;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

}  // namespace pv
