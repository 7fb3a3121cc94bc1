// The cell of a value that may take several lines (a postal address, a
// self-description): always the value-2 style, its detail wrapping by words
// without a line limit.
#pragma once

#include "ui/views/table_view_cell.h"

namespace pv {

class SSPersonAddressTableViewCell : public UITableViewCell {
public:
    // The style asked for is ignored.
    SSPersonAddressTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "SSPersonAddressTableViewCell"; }

    // The row height that shows the whole text at the table's width, 44 at least.
    static double heightForDetailText(const std::string& text, double tableWidth);

    void layoutSubviews() override;
};

}  // namespace pv
