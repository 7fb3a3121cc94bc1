// A row of the invitation list: a subtitle cell whose avatar sits at
// (5, 5), 40 x 40, aspect fit, on every layout pass.
#pragma once

#include <string>

#include "ui/views/table_view_cell.h"

namespace pv {

class BuddyInviteItemTableCell : public UITableViewCell {
public:
    explicit BuddyInviteItemTableCell(std::string reuseIdentifier)
        : UITableViewCell(UITableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {}
    std::string className() const override { return "BuddyInviteItemTableCell"; }
    void layoutSubviews() override;
};

}  // namespace pv
