// The call-log tab: one row per summary row of the call log, newest first.
// Each time it comes into view it reloads the log and fetches the calls
// missed while the device was unreachable; a tap calls back, the detail
// button opens the other party's screen, "清空" clears the log.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/call_log_mgr.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/table_view.h"
#include "screens/app_shell.h"

namespace pv {

class ParlavoxApi;

// The row's time: seconds or minutes ago, the clock time, or the date.
std::string callLogTimeText(Date start, Date now);
// A call's duration in the detail lines: "45秒", "01分01秒", "1小时00分00秒".
std::string callLogDurationText(long seconds);

class CallLogViewController : public UIViewController,
                              public PhoneCallDelegateHolder,
                              public UITableViewDataSource,
                              public UITableViewDelegate,
                              public UIAlertViewDelegate {
public:
    // The interface file "CallLogViewController"; title "通话记录".
    CallLogViewController();
    std::string className() const override { return "CallLogViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(callLogList_.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void accessoryButtonTappedForRowWithIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 46; }

    void clearLogAction();
    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) override;
    void clearLog();
    void refreshLog();
    void getMissedCallList();
    void missedCallListDidReceive(ParlavoxApi& request, const Value& obj);
    void removeMissedCallList(const Array& callIds);
    void removeMissedCallListDidReceive(ParlavoxApi& request, const Value& obj);

    const std::vector<CallLog>& callLogList() const { return callLogList_; }
    const std::shared_ptr<UITableView>& callLogTableView() const { return callLogTableView_; }
    // The detail lines the detail button shows for a row.
    std::vector<std::string> detailLines(const CallLog& row);

private:
    std::shared_ptr<UITableView> callLogTableView_;
    std::vector<CallLog> callLogList_;
    CallLogMgr mgr_;
    std::shared_ptr<UIAlertView> clearAlert_;
};

}  // namespace pv
