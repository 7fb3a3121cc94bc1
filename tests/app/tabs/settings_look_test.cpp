// What the settings screens look like in the desktop window, each compared
// with its committed picture: the tab with a bound microblog account, the
// two option screens and the about screen.
#include "screens/setting_about_view_controller.h"
#include "screens/setting_base_options_view_controller.h"
#include "screens/setting_msg_notification_options_view_controller.h"
#include "settings_fixture.h"
#include "support/window/screenshot.h"

namespace pv::test {
namespace {

class SettingsLook : public SettingsFixture {
protected:
    void look(const std::string& name) {
        settle();
        expectLooksLike(renderScreen(), "app", name);
    }
    void open(const std::string& row) {
        while (settingsTab().viewControllers().size() > 1) ASSERT_TRUE(tapBack(window()));
        tapSetting(row);
        advance(1);
    }
};

TEST_F(SettingsLook, TheSettingsTabItsOptionsAndTheAboutScreen) {
    setSetting("kv_community_account_info", R"({"id":1864001,"screen_name":"微博用户","description":"我的简介"})");
    launchOnSettings();
    look("settings");
    open("基本设置");
    look("settings-base-options");
    open("消息提醒设置");
    look("settings-notification-options");
    open("关于Parlavox");
    look("settings-about");
}

}  // namespace
}  // namespace pv::test
