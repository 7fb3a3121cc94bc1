// Text messages and calls handed to the desktop's sms: and tel: handlers:
// the links they get, and a desktop with no handler.
#include "platform/services/desktop/phone_links.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"

namespace pv::desktop {
namespace {

TEST(PhoneLinks, NumbersAndBodiesAreEscapedForTheLinks) {
    struct Case {
        std::string link, expected;
    };
    for (const Case& c : std::vector<Case>{
             {smsURI({"13912345678"}, "hi there & more=1"), "sms:13912345678?body=hi%20there%20%26%20more%3D1"},
             {smsURI({"+86 139-1234", "10086,#1"}, ""), "sms:+86%20139-1234,10086%2C%231"},
             {smsURI({"10086"}, "你好?"), "sms:10086?body=%E4%BD%A0%E5%A5%BD%3F"},
             {smsURI({}, "x"), "sms:?body=x"},
             {desktopURL("tel://10086"), "tel:10086"},
             {desktopURL("TEL://*100#"), "tel:*100%23"},
             {desktopURL("tel://138,1 $(id)"), "tel:138%2C1%20%24(id)"},
             {desktopURL("tel:01088886666"), "tel:01088886666"},
             {desktopURL("mailto:someone@example.org"), "mailto:someone@example.org"},
         })
        EXPECT_EQ(c.link, c.expected);
}

TEST(PhoneLinks, TextMessagesGoToTheRegisteredProgramOnly) {
    test::FakeDesktop desktop;
    std::string why;
    EXPECT_FALSE(canSendTextMessages());
    EXPECT_FALSE(sendTextMessage({"13912345678"}, "hello", &why));
    EXPECT_EQ(why, "no program is registered for sms: URLs");

    // A tel: handler sends no text.
    desktop.registerHandler("tel");
    EXPECT_FALSE(canSendTextMessages());

    desktop.registerHandler("sms");
    EXPECT_TRUE(canSendTextMessages());
    ASSERT_TRUE(sendTextMessage({"13912345678", "13800000002"}, "来用 Parlavox", &why)) << why;
    EXPECT_EQ(desktop.received(),
              std::vector<std::string>{"sms:13912345678,13800000002?body=%E6%9D%A5%E7%94%A8%20Parlavox"});

    // An entry the desktop hides is no handler.
    desktop.entry(desktop.path() / "share" / "applications" / "sms-handler.desktop", desktop.handler().string(), true);
    EXPECT_FALSE(canSendTextMessages());
}

}  // namespace
}  // namespace pv::desktop
