// The settings tab of the launched application, signed in with the
// account-server double's session: its screens found and driven by taps.
#pragma once

#include <string>

#include "app/activation_account_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/support/app_fixture.h"
#include "screens/setting_view_controller.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/views/table_view_cell.h"

namespace pv::test {

class SettingsFixture : public AppFixture {
protected:
    // Signed in, the line out of reach, the settings tab shown.
    void launchOnSettings() {
        signInOutOfReach();
        launch();
        ASSERT_TRUE(tabBar());
        EXPECT_TRUE(selectTab(window(), "设置"));
        settle();
    }
    // Another tab, then the settings again: the screen appears anew.
    void showSettingsAgain() {
        EXPECT_TRUE(selectTab(window(), "拨号盘"));
        EXPECT_TRUE(selectTab(window(), "设置"));
        settle();
    }
    // Ends the running application, if any, and launches signed in again.
    void relaunchOnSettings() {
        if (delegate_) {
            application().terminate();
            application().setDelegate(nullptr);
            settle();
            delegate_.reset();
        }
        launchOnSettings();
    }
    UINavigationController& settingsTab() { return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[4].get()); }
    SettingViewController& settings() {
        return *dynamic_cast<SettingViewController*>(settingsTab().viewControllers().front().get());
    }
    UITableView& table() { return *settings().settingTableView(); }
    template <class T>
    T* top() {
        return dynamic_cast<T*>(settingsTab().topViewController());
    }
    // Taps the row showing the text on the settings screen.
    void tapSetting(const std::string& text) {
        for (int s = 0; s < table().numberOfSections(); ++s)
            for (int r = 0; r < table().numberOfRowsInSection(s); ++r)
                if (cellAt(table(), s, r)->textLabel()->text() == text) return tapRow(table(), s, r);
        ADD_FAILURE() << "no row " << text;
    }
    bool signUpShown() {
        auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
        return nav && dynamic_cast<RequestCodeViewController*>(nav->topViewController());
    }
    // Signs up again on the sign-up screens, by taps, until the tab bar shows.
    void signUpAgain() {
        auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
        auto* number = dynamic_cast<RequestCodeViewController*>(nav->topViewController());
        tap(*number->txtEnterPhoneNumber());
        typeText(*number->txtEnterPhoneNumber(), "13800138000");
        tap(*number->btnNext());
        ASSERT_TRUE(waitFor([&] { return dynamic_cast<ActivationAccoutViewController*>(nav->topViewController()); }));
        auto* code = dynamic_cast<ActivationAccoutViewController*>(nav->topViewController());
        tap(*code->txtCode());
        typeText(*code->txtCode(), "1234");
        tap(*code->btnFinish());
        ASSERT_TRUE(waitFor([&] { return tabBar() && window().rootViewController().get() == tabBar(); }));
    }
    // Confirms the alert with that title.
    void confirm(const std::string& title) {
        ASSERT_EQ(topAlertTitle(), title);
        ASSERT_TRUE(answerPanel("确认"));
        settle();
    }
};

}  // namespace pv::test
