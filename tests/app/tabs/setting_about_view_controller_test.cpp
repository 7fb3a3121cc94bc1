// The about screen: the bundle's version after "V ".
#include "platform/services/bundle.h"
#include "screens/setting_about_view_controller.h"
#include "settings_fixture.h"

namespace pv::test {
namespace {

TEST(AboutVersionText, OneVersionWhenEqualOrAloneBothOtherwise) {
    using V = std::optional<std::string>;
    EXPECT_EQ(aboutVersionText(V("1.7.1"), V("1.7.1")), "1.7.1");
    EXPECT_EQ(aboutVersionText(V("1.7"), V("1.7.1.16")), "1.7 rv:1.7.1.16");
    EXPECT_EQ(aboutVersionText(V("1.7"), std::nullopt), "1.7");
    EXPECT_EQ(aboutVersionText(std::nullopt, V("1.7.1")), "1.7.1");
}

class SettingAboutTest : public SettingsFixture {
protected:
    // The main bundle is reset so the short version changed below does not carry into later tests.
    void TearDown() override {
        NSBundle::mainBundle().reset();
        SettingsFixture::TearDown();
    }
};

TEST_F(SettingAboutTest, TheScreenShowsTheBundlesVersionOnItsPattern) {
    launchOnSettings();
    tapSetting("关于Parlavox");
    advance(1);
    auto* about = top<SettingAboutViewController>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->title(), "关于Parlavox");
    EXPECT_EQ(about->versionLabel()->text(), "V 1.7.1");
    ASSERT_TRUE(about->view()->backgroundColor());
    EXPECT_TRUE(about->view()->backgroundColor()->isPattern());

    // Only the short version changes, so the reopened screen shows both: "V 1.8 rv:1.7.1".
    NSBundle::mainBundle().setInfoValue("CFBundleShortVersionString", "1.8");
    ASSERT_TRUE(tapBack(window()));
    tapSetting("关于Parlavox");
    advance(1);
    EXPECT_EQ(top<SettingAboutViewController>()->versionLabel()->text(), "V 1.8 rv:1.7.1");
}

}  // namespace
}  // namespace pv::test
