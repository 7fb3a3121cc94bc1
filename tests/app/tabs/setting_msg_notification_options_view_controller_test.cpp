// The notification option: friends' presence push, stored, told to the
// chat server (Prosody) and to the lists, and the push-notification
// setting's reply from the account server.
#include "chat/client/chtclt.h"
#include "platform/services/user_defaults.h"
#include "screens/setting_msg_notification_options_view_controller.h"
#include "settings_fixture.h"
#include "ui/views/label.h"

namespace pv::test {
namespace {

class SettingMsgNotificationOptionsTest : public SettingsFixture {
protected:
    SettingMsgNotificationOptionsViewController& openOptions() {
        tapSetting("消息提醒设置");
        advance(1);
        auto* screen = top<SettingMsgNotificationOptionsViewController>();
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // Counts the logged outgoing presence stanzas that carry a child element of the given name
    // with a namespace. The total includes earlier sends, so callers compare it with a count taken
    // before acting.
    int sent(const std::string& element) {
        int n = 0;
        for (const auto& line : logLines())
            n += line.find("SEND: <presence>") != std::string::npos && line.find("<" + element + " xmlns") != std::string::npos;
        return n;
    }
};

TEST_F(SettingMsgNotificationOptionsTest, ThePresenceSwitchReachesTheChatServerAndTheLists) {
    // A chat server is started before launch, and the test waits for the client to open on it, so
    // presence stanzas have somewhere to go.
    auto prosody = startChatServer();
    auto registrar = launchRegistered("register.xml", 1);
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen(); })) << prosody->log();
    EXPECT_TRUE(selectTab(window(), "设置"));
    settle();
    auto& options = openOptions();
    UITableView& list = *options.tableView();
    EXPECT_EQ(rowTexts(list, 0), std::vector<std::string>{"接收好友在线状态"});
    // The explanation under the row can be read whole: every line fits the
    // width, and the footer is as tall as its lines.
    auto* footer = dynamic_cast<UILabel*>(findByText(list, "为节省流量默认不接收，Wifi下建议开启（注：不接收时，好友全显示在线）"));
    ASSERT_NE(footer, nullptr);
    const auto lines = footer->displayedLines();
    EXPECT_GT(lines.size(), 1u);
    // Every displayed line must fit the footer's width in its font, and the height must hold lines
    // × lineHeight.
    for (const auto& line : lines) EXPECT_LE(textWidth(line, footer->font()), footer->bounds().width()) << line;
    EXPECT_GE(footer->bounds().height(), static_cast<double>(lines.size()) * footer->font().lineHeight());
    ASSERT_TRUE(options.onlineAlertSwitch());
    EXPECT_FALSE(options.onlineAlertSwitch()->isOn()) << "never stored: off";
    EXPECT_EQ(options.pushNotificationSwitch(), nullptr) << "no row shows it";
    // While presence push is off, friend 10002 reports online whatever the roster says.
    EXPECT_TRUE(app().getOnlineStatus(10002, false)) << "without presence push every friend shows online";

    // The baseline is taken so that only an enable sent by this tap counts.
    const int enables = sent("enable");
    tap(*options.onlineAlertSwitch());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("isPushFriendPresence"));
    ASSERT_TRUE(waitFor([&] { return sent("enable") > enables; }));
    EXPECT_FALSE(app().getOnlineStatus(10002, false)) << "now the friend's own presence counts";

    // The baseline makes the later check demand a new presence notification from the second tap.
    const auto redraws = notifications(PN_CHTCLT_EVENT_PRESENCE).size();
    tap(*options.onlineAlertSwitch());
    EXPECT_FALSE(UserDefaults::standard().boolForKey("isPushFriendPresence"));
    // Turning the switch off stores false as a bool rather than removing the key.
    EXPECT_TRUE(UserDefaults::standard().objectForKey("isPushFriendPresence").isBool());
    ASSERT_TRUE(waitFor([&] { return sent("disable") > 0; }));
    ASSERT_GT(notifications(PN_CHTCLT_EVENT_PRESENCE).size(), redraws);
    EXPECT_EQ(notifications(PN_CHTCLT_EVENT_PRESENCE).back()["isPushFriendPresence"], Value(false));
    EXPECT_TRUE(app().getOnlineStatus(10002, false));
    expectPassed(*registrar);
}

// No chat server is started here, so the switch works with the chat closed. It still stores false,
// posts the presence notification with false, and leaves the roster presence empty.
TEST_F(SettingMsgNotificationOptionsTest, TurningPresenceOffWithTheChatClosedStillStoresAndRedraws) {
    setSetting("isPushFriendPresence", true);
    launchOnSettings();
    auto& options = openOptions();
    ASSERT_TRUE(options.onlineAlertSwitch()->isOn());
    tap(*options.onlineAlertSwitch());
    settle();
    EXPECT_FALSE(UserDefaults::standard().boolForKey("isPushFriendPresence"));
    ASSERT_FALSE(notifications(PN_CHTCLT_EVENT_PRESENCE).empty());
    EXPECT_EQ(notifications(PN_CHTCLT_EVENT_PRESENCE).back()["isPushFriendPresence"], Value(false));
    EXPECT_TRUE(app().rosterPresence().empty());
}

// Each case shows a HUD, calls notificationSetting with c.sent, then waits for the request and for
// the HUD to go. It checks the flag sent and what is stored.
TEST_F(SettingMsgNotificationOptionsTest, ThePushSettingKeepsWhatTheServerAnswers) {
    launchOnSettings();
    auto& options = openOptions();
    struct Case {
        ScriptedReply reply;
        bool sent;
        Value stored;  // setting_enable_push_notification afterwards
    };
    // The stored value starts true, so the first case's false shows the reply was taken in.
    setSetting("setting_enable_push_notification", true);
    // Only a reply carrying notification_flag true leaves true stored. An error or a reply without
    // the flag leaves false.
    for (const Case& c : {Case{ScriptedReply{}, false, Value(false)},  // the double answers what it was sent
                          Case{accountServerError(40101, "session expired"), true, Value(false)},
                          Case{accountServerJson(R"({"other":1})"), true, Value(false)},
                          Case{accountServerJson(R"({"notification_flag":true})"), false, Value(true)}}) {
        SCOPED_TRACE(c.reply.body);
        // An empty body means nothing is scripted, and the double echoes the flag it receives.
        if (!c.reply.body.empty()) account_.answer("/setting/notification_setting", c.reply);
        const auto before = account_.requestsTo("/setting/notification_setting").size();
        options.showProgressHUDWithLabel("处理中，请稍候...", false);
        options.notificationSetting(c.sent);
        ASSERT_TRUE(waitFor([&] { return account_.requestsTo("/setting/notification_setting").size() > before; }));
        ASSERT_TRUE(waitFor([&] { return findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty(); }));
        // back().back() is the last field of the newest request: the flag sent as "true" or
        // "false".
        EXPECT_EQ(account_.requestsTo("/setting/notification_setting").back().back().second, c.sent ? "true" : "false");
        EXPECT_EQ(UserDefaults::standard().objectForKey("setting_enable_push_notification"), c.stored);
    }
    // The 40101 case is handled as a server error, and that error code is logged.
    EXPECT_TRUE(logged("notificationSettingReceive error!!!, errorCode:40101"));
}

}  // namespace
}  // namespace pv::test
