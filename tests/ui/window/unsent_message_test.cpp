// A text message the desktop's sms: handler cannot take, sent from the
// message composer in the phone window: the composer stays with the message
// and says it was not sent; once a handler takes it, it goes out.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "core/run_loop.h"
#include "support/fake_desktop.h"
#include "support/temp_home.h"
#include "support/ui/ui_driver.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/services/desktop_platform.h"
#include "ui/views/text_view.h"
#include "ui/window/phone_window.h"

namespace pv {
namespace {

// A screen that writes a message and dismisses the composer when it reports.
struct WritingScreen : UIViewController, MFMessageComposeViewControllerDelegate {
    std::vector<MessageComposeResult> results;
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&,
                                                         MessageComposeResult result) override {
        results.push_back(result);
        dismissModalViewControllerAnimated(false);
    }
};

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(UnsentMessage, AMessageTheHandlerCannotTakeStaysInTheComposerWithAnAlert) {
    test::ensureQtApplication();
    test::TempHome home;
    test::FakeDesktop desktop;
    test::UIHarness ui;
    const char* argv[] = {"parlavox"};
    const DesktopPlatform platform(1, argv, RunLoop::main());
    PhoneWindow window{PhoneWindow::Actions{}};

    const struct {
        const char* name;
        std::string exec;  // the handler's command; the fake handler when empty
        std::string pasted;
    } cases[] = {
        {"a handler whose program is not installed", "/nonexistent/sms-handler %u", "来用 Parlavox"},
        // Escaped, each character takes nine bytes of the one argument.
        {"a message too long for a command line", "", repeated("长", 16000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.registerHandler("sms", c.exec);
        ASSERT_TRUE(MFMessageComposeViewController::canSendText());
        auto screen = std::make_shared<WritingScreen>();
        ui.show(screen);
        auto composer = std::make_shared<MFMessageComposeViewController>();
        composer->setRecipients({"13800138000"});
        composer->setMessageComposeDelegate(screen.get());
        screen->presentModalViewController(composer, false);
        ui.settle();
        auto* body = dynamic_cast<UITextView*>(test::findById(ui.window(), "body"));
        ASSERT_NE(body, nullptr);
        test::qtClick(window, test::windowCentreOf(*body));
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.pasted));
        test::qtKey(window, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
        ui.settle();
        ASSERT_EQ(composer->body(), c.pasted);

        UIView* send = test::findByText(ui.window(), "发送");
        ASSERT_NE(send, nullptr);
        test::qtClick(window, test::windowCentreOf(*send));
        ui.advance(1);
        EXPECT_TRUE(screen->results.empty());
        EXPECT_EQ(screen->modalViewController(), composer);
        EXPECT_EQ(composer->body(), c.pasted);
        ASSERT_NE(test::topAlert(), nullptr);
        EXPECT_EQ(test::topAlert()->title(), "信息未发送");
        ASSERT_TRUE(test::answerPanel("好"));
        ui.settle();

        // The body is edited again, where it was left.
        test::qtType(window, QStringLiteral("!"));
        ui.settle();
        EXPECT_EQ(composer->body(), c.pasted + "!");
        screen->dismissModalViewControllerAnimated(false);
        ui.settle();
    }

    // With a handler that starts, the same composer sends and is done.
    auto screen = std::make_shared<WritingScreen>();
    ui.show(screen);
    desktop.registerHandler("sms", "/nonexistent/sms-handler %u");
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setRecipients({"13800138000"});
    composer->setBody("hi");
    composer->setMessageComposeDelegate(screen.get());
    screen->presentModalViewController(composer, false);
    ui.settle();
    UIView* send = test::findByText(ui.window(), "发送");
    ASSERT_NE(send, nullptr);
    test::qtClick(window, test::windowCentreOf(*send));
    ASSERT_TRUE(test::answerPanel("好"));
    desktop.registerHandler("sms");
    test::qtClick(window, test::windowCentreOf(*send));
    ui.advance(1);
    EXPECT_EQ(screen->results, std::vector<MessageComposeResult>{MessageComposeResultSent});
    EXPECT_EQ(desktop.received(), std::vector<std::string>{"sms:13800138000?body=hi"});
    EXPECT_EQ(screen->modalViewController(), nullptr);
}

}  // namespace
}  // namespace pv
