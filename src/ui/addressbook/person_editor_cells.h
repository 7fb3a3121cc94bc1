// The rows of the person editor: a value typed into a field that fills the
// row, and an entry of a list with its label (a button that offers the
// others), its field or fields and a button that removes it.
#pragma once

#include <memory>
#include <vector>

#include "ui/views/table_view_cell.h"
#include "ui/views/text_field.h"

namespace pv {

class ABFieldCell : public UITableViewCell {
public:
    ABFieldCell();
    std::string className() const override { return "ABFieldCell"; }
    UITextField& field() { return *field_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UITextField> field_;
};

class ABEntryCell : public UITableViewCell {
public:
    explicit ABEntryCell(std::size_t fieldCount);
    std::string className() const override { return "ABEntryCell"; }
    static double heightFor(std::size_t fieldCount);

    UIButton& labelButton() { return *label_; }
    const std::vector<std::shared_ptr<UITextField>>& fields() const { return fields_; }
    UIButton& removeButton() { return *remove_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIButton> label_;
    std::vector<std::shared_ptr<UITextField>> fields_;
    std::shared_ptr<UIButton> remove_;
};

}  // namespace pv
