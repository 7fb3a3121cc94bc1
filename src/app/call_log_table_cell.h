// One row of the call log: direction, name, count of merged calls, time and
// the kind of account.
#pragma once

#include <memory>

#include "ui/views/table_view_cell.h"

namespace pv {

class CallLogTableCell : public UITableViewCell {
public:
    static constexpr const char* kIdentifier = "CallLogTableCell";

    CallLogTableCell();
    std::string className() const override { return "CallLogTableCell"; }

    UIImageView& callType() { return *callType_; }
    UIImageView& fromFlag() { return *fromFlag_; }
    UILabel& displayName() { return *displayName_; }
    UILabel& countNum() { return *countNum_; }
    UILabel& startDate() { return *startDate_; }

private:
    std::shared_ptr<UIImageView> callType_, fromFlag_;
    std::shared_ptr<UILabel> displayName_, countNum_, startDate_;
};

}  // namespace pv
