/*
 * Lays out a call log row's five subviews at fixed frames: a 16-point direction icon at the left,
 * a bold name with the merge count beside it, a smaller grey time line below the name, and the
 * account-kind icon at the right.
 */
#include "app/call_log_table_cell.h"

namespace pv {

CallLogTableCell::CallLogTableCell() : UITableViewCell(UITableViewCellStyle::Default, kIdentifier) {
    callType_ = makeView<UIImageView>(CGRect{6, 14, 16, 16});
    displayName_ = makeView<UILabel>(CGRect{28, 3, 190, 22});
    displayName_->setFont(UIFont::boldSystemFontOfSize(17));
    countNum_ = makeView<UILabel>(CGRect{220, 3, 40, 22});
    startDate_ = makeView<UILabel>(CGRect{28, 25, 190, 16});
    startDate_->setFont(UIFont::systemFontOfSize(13));
    startDate_->setTextColor(UIColor::grayColor());
    fromFlag_ = makeView<UIImageView>(CGRect{262, 14, 16, 16});
    for (const UIViewPtr& v : std::initializer_list<UIViewPtr>{callType_, displayName_, countNum_, startDate_, fromFlag_})
        contentView().addSubview(v);
}

}  // namespace pv
