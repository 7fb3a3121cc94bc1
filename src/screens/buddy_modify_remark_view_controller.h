// The remark editor: the user's own name for a community buddy, kept at the
// account server only (the buddy list shows it after its next download,
// which the return to its root starts). Blanks are dropped; a name longer
// than 20 display units (10 Chinese characters) is refused with an alert.
#pragma once

#include <memory>
#include <string>

#include "account/wb_friend.h"
#include "core/notification_center.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/text_field.h"

namespace pv {

class ParlavoxApi;

class BuddyModifyRemarkViewController : public UIViewController {
public:
    // Title "修改备注".
    BuddyModifyRemarkViewController();
    std::string className() const override { return "BuddyModifyRemarkViewController"; }

    const std::shared_ptr<WBFriend>& wbFriend() const { return wbFriend_; }
    void setWbFriend(std::shared_ptr<WBFriend> wbFriend) { wbFriend_ = std::move(wbFriend); }
    UITextField* remarkTextField() const { return remarkTextField_.get(); }

    void loadView() override;
    void viewDidLoad() override;

    void doSaveRemark();
    void saveRemarkName(const std::string& weiboType, const std::string& friendWeiboUid, const std::string& remarkName);
    void processEventUnbound(const Notification& n);

private:
    void saveRemarkNameDidReceive(ParlavoxApi& request, const Value& obj);

    std::shared_ptr<UITextField> remarkTextField_;
    std::shared_ptr<WBFriend> wbFriend_;
    NotificationCenter::Token unbound_;
};

}  // namespace pv
