// The basic options: each switch shows and stores its key, the keys survive
// a restart, and the dial pad and the network test read them.
#include "app/phone_view_controller.h"
#include "platform/network/network_reachability.h"
#include "platform/services/user_defaults.h"
#include "screens/setting_base_options_view_controller.h"
#include "settings_fixture.h"

namespace pv::test {
namespace {

class SettingBaseOptionsTest : public SettingsFixture {
protected:
    SettingBaseOptionsViewController& openOptions() {
        tapSetting("基本设置");
        advance(1);
        auto* screen = top<SettingBaseOptionsViewController>();
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    PhoneViewController& dialPad() { return *dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get()); }
};

TEST_F(SettingBaseOptionsTest, SwitchesStoreTheirKeysWhichOutliveARestartAndReachTheDialPad) {
    launchOnSettings();
    SettingBaseOptionsViewController& options = openOptions();
    UITableView& list = *options.tableView();
    EXPECT_EQ(options.title(), "基本设置");
    EXPECT_EQ(rowTexts(list, 0), std::vector<std::string>{"开启拨号声音"});
    EXPECT_EQ(rowTexts(list, 1), std::vector<std::string>{"支持3G/EDGE"});
    EXPECT_EQ(options.titleForHeaderInSection(list, 0), std::optional<std::string>("拨号盘选项"));
    EXPECT_EQ(options.titleForHeaderInSection(list, 1), std::optional<std::string>("语音网路配置"));
    // The registered defaults: key clicks on, cellular data off.
    ASSERT_TRUE(options.keypadPlaySoundSwitch() && options.overEDGESwitch());
    EXPECT_TRUE(options.keypadPlaySoundSwitch()->isOn());
    EXPECT_FALSE(options.overEDGESwitch()->isOn());
    EXPECT_EQ(cellAt(list, 0, 0)->accessoryView(), options.keypadPlaySoundSwitch());

    tap(*options.keypadPlaySoundSwitch());
    tap(*options.overEDGESwitch());
    EXPECT_FALSE(UserDefaults::standard().boolForKey("setting_keypad_play_sound"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey("overEDGE"));
    ASSERT_TRUE(tapBack(window()));  // the options screen hides the tab bar
    EXPECT_TRUE(selectTab(window(), "拨号盘"));
    settle();
    EXPECT_FALSE(dialPad().pad()->playsSounds());

    // The process ends and starts again: the stored values come back.
    application().terminate();
    application().setDelegate(nullptr);
    settle();
    delegate_.reset();
    UserDefaults::resetStandard();
    launchOnSettings();
    SettingBaseOptionsViewController& again = openOptions();
    EXPECT_FALSE(again.keypadPlaySoundSwitch()->isOn());
    EXPECT_TRUE(again.overEDGESwitch()->isOn());
    tap(*again.keypadPlaySoundSwitch());
    ASSERT_TRUE(tapBack(window()));
    EXPECT_TRUE(selectTab(window(), "拨号盘"));
    settle();
    EXPECT_TRUE(dialPad().pad()->playsSounds());
}

TEST_F(SettingBaseOptionsTest, CallsOverCellularDataFollowTheSwitch) {
    auto registrar = launchRegistered("register.xml", 1);
    EXPECT_TRUE(selectTab(window(), "设置"));
    settle();
    // The call manager is reachable over the cellular network only.
    NetworkReachabilityTarget::setFlagsOverride([](const std::string&) {
        return std::optional<std::uint32_t>(kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN);
    });
    EXPECT_FALSE(app().wakeUpNetwork());
    SettingBaseOptionsViewController& options = openOptions();
    tap(*options.overEDGESwitch());
    EXPECT_TRUE(app().wakeUpNetwork());
    tap(*options.overEDGESwitch());
    EXPECT_FALSE(app().wakeUpNetwork());
    expectPassed(*registrar);
}

}  // namespace
}  // namespace pv::test
