// The settings tab: the registered number and the bound microblog account
// (with its unbinding), the way to the option and about screens, and the
// logout: the shell's teardown, push notifications stopped at the account
// server, then the account's keys and the local tables wiped and the
// sign-up screens shown. A logout that does not go through says so and
// brings the line and the chat back.
#pragma once

#include <memory>
#include <vector>

#include "core/notification_center.h"
#include "ui/controllers/view_controller.h"
#include "ui/extensions/root_view_overlay.h"
#include "ui/views/alert_view.h"
#include "ui/views/table_view.h"

namespace pv {

class AppShell;
class ParlavoxApi;

class SettingViewController : public UIViewController,
                              public UITableViewDataSource,
                              public UITableViewDelegate,
                              public UIAlertViewDelegate {
public:
    // The interface file "SettingViewController"; title "设置", tab image "toolbar_setting.png".
    SettingViewController();
    std::string className() const override { return "SettingViewController"; }

    void loadView() override;
    // Rebuilds the rows after the microblog account was unbound anywhere.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void processEventUnboundSettingRefresh();
    // One or two rows in the account section (two with a bound microblog
    // account), then 1, 2, 2, 1.
    void initTableviewSectionData();
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }

    int numberOfSectionsInTableView(UITableView&) override { return static_cast<int>(rowCounts_.size()); }
    int numberOfRowsInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath& path) override;
    std::optional<double> heightForHeaderInSection(UITableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(UITableView&, int section) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

    // The account row's button: the unbind confirmation.
    void unboundCommunityAccount();
    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) override;

    void logoutApp();
    void notificationSettingReceive(ParlavoxApi& request, const Value& obj);
    void removeDataForlogoutApp();
    void showProgressHUDWithLabel(const std::string& label, bool animated);
    void hiddenProgressHUD(bool animated) { progressHUD_.hide(animated); }

    const std::shared_ptr<UITableView>& settingTableView() const { return settingTableView_; }

private:
    static constexpr int kLogoutTag = 1;
    static constexpr int kUnbindTag = 2;
    // The user stays signed in: the overlay goes, the shell connects the
    // account again and an alert says why.
    void stayLoggedIn(const char* message);
    UITableViewCellPtr accountCell(UITableView& table, const NSIndexPath& path);
    void confirm(const std::string& title, int tag);
    // Pushed with the tab bar hidden.
    void push(UIViewControllerPtr screen);

    std::shared_ptr<UITableView> settingTableView_;
    std::vector<int> rowCounts_;
    RootViewOverlay progressHUD_;
    AppShell* appDelegate_ = nullptr;  // not owned
    NotificationCenter::Token unboundObserver_;
};

}  // namespace pv
