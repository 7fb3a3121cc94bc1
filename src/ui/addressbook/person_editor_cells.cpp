/*
 * Builds the editor's two row cells and places their subviews by hand in layoutSubviews. Both take
 * their text fields from makeField. The fixed field height and gap are shared by ABEntryCell's
 * layout and heightFor, so a row is exactly as tall as its stacked fields.
 */
#include "ui/addressbook/person_editor_cells.h"

#include "platform/services/system_strings.h"

namespace pv {

namespace {

constexpr double kFieldHeight = 31;
constexpr double kFieldGap = 6;

std::shared_ptr<UITextField> makeField() {
    auto field = std::make_shared<UITextField>();
    field->setFont(UIFont::boldSystemFontOfSize(15));
    field->setReturnKeyType(UIReturnKeyType::Done);
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    return field;
}

}  // namespace

ABFieldCell::ABFieldCell() : UITableViewCell(UITableViewCellStyle::Default, "") {
    // The row is not highlighted when tapped.
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    field_ = makeField();
    contentView().addSubview(field_);
}

void ABFieldCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect c = contentView().bounds();
    // The field spans the row with 10 points spare on each side and is centred vertically; a very
    // narrow row gives a zero width, not a negative one.
    field_->setFrame(CGRect(10, (c.height() - kFieldHeight) / 2, std::max(0.0, c.width() - 20), kFieldHeight));
}

ABEntryCell::ABEntryCell(std::size_t fieldCount) : UITableViewCell(UITableViewCellStyle::Default, "") {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    label_ = std::make_shared<UIButton>();
    label_->titleLabel().setFont(UIFont::boldSystemFontOfSize(13));
    label_->setTitleColor(UIColor(0.318, 0.4, 0.569, 1), UIControlStateNormal);
    contentView().addSubview(label_);
    // At least one field is made, so a fieldCount of 0 still gives a cell with one field.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, fieldCount); ++i) {
        fields_.push_back(makeField());
        contentView().addSubview(fields_.back());
    }
    remove_ = std::make_shared<UIButton>();
    remove_->setTitle("−", UIControlStateNormal);
    remove_->titleLabel().setFont(UIFont::boldSystemFontOfSize(20));
    remove_->setTitleColor(UIColor(0.8, 0.1, 0.1, 1), UIControlStateNormal);
    remove_->setAccessibilityLabel(localizedSystemString("Delete"));
    contentView().addSubview(remove_);
}

double ABEntryCell::heightFor(std::size_t fieldCount) {
    if (fieldCount <= 1) return 44;
    // One field fits the standard 44. More fields are stacked with a gap above each and one below
    // the last, so five address parts give 5 × 37 + 6 = 191.
    return static_cast<double>(fieldCount) * (kFieldHeight + kFieldGap) + kFieldGap;
}

void ABEntryCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect c = contentView().bounds();
    constexpr double labelWidth = 76, removeWidth = 36;
    label_->setFrame(CGRect(0, 0, labelWidth, std::min(c.height(), 44.0)));
    remove_->setFrame(CGRect(c.width() - removeWidth, (c.height() - 44) / 2, removeWidth, 44));
    const double width = std::max(0.0, c.width() - labelWidth - removeWidth - 8);
    // A single field is centred. Several start 6 down and step by 37, the same sums heightFor
    // uses, so the last field ends 6 above the bottom.
    double y = fields_.size() == 1 ? (c.height() - kFieldHeight) / 2 : kFieldGap;
    for (const auto& field : fields_) {
        field->setFrame(CGRect(labelWidth + 4, y, width, kFieldHeight));
        y += kFieldHeight + kFieldGap;
    }
}

}  // namespace pv
