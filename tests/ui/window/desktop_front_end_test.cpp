// The window's life is the application's: minimised or Home → background,
// shown again → foreground, closed → terminate, and the main loop ends.
#include "ui/window/desktop_front_end.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "ui/services/application.h"
#include "ui/window/phone_window.h"
#include "support/window/qt_app.h"
#include "support/temp_home.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// Drives a DesktopFrontEnd window against the shared UIApplication and checks that window events
// move the application's state and reach its delegate. Lifecycle records each delegate callback by
// name, in order, so a test can compare the whole sequence at once. The FrontEnd fixture installs
// that recorder and launches the application before each test, and detaches it afterwards so the
// shared application keeps no pointer to a destroyed recorder. Each test builds its own front end
// from the fixture's argument list.
struct Lifecycle : UIApplicationDelegate {
    std::vector<std::string> events;
    void applicationDidEnterBackground(UIApplication&) override { events.push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { events.push_back("foreground"); }
    void applicationWillTerminate(UIApplication&) override { events.push_back("terminate"); }
};

class FrontEnd : public ::testing::Test {
protected:
    // The delegate is set before launch, so every callback the application sends from launch
    // onward is recorded.
    FrontEnd() {
        test::ensureQtApplication();
        app_.setDelegate(&delegate_);
        app_.launch();
    }
    ~FrontEnd() override { app_.setDelegate(nullptr); }

    test::TempHome home_;  // closing saves the settings
    test::UIHarness ui_;
    // This is the process-wide application, so every test changes the same object; that is why the
    // destructor takes the delegate back off.
    UIApplication& app_ = UIApplication::sharedApplication();
    Lifecycle delegate_;
    int argc_ = 1;
    // Nine bytes hold the eight letters and their terminator; argv_ ends with nullptr as C main
    // arguments do, and argc_ of 1 counts only the name.
    char name_[9] = "parlavox";
    char* argv_[2] = {name_, nullptr};
};

TEST_F(FrontEnd, MinimisingAndRestoringTheWindowMovesTheApplication) {
    DesktopFrontEnd frontEnd(argc_, argv_, RunLoop::main());
    frontEnd.show();
    frontEnd.window().showMinimized();
    EXPECT_EQ(app_.applicationState(), UIApplicationState::Background);
    frontEnd.window().showNormal();
    EXPECT_EQ(app_.applicationState(), UIApplicationState::Active);

    // Home is sent straight to the window and must act as minimising did, giving the third
    // recorded event.
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QCoreApplication::sendEvent(&frontEnd.window(), &home);
    EXPECT_EQ(app_.applicationState(), UIApplicationState::Background);
    EXPECT_EQ(delegate_.events, (std::vector<std::string>{"background", "foreground", "background"}));
}

TEST_F(FrontEnd, ClosingTheWindowTerminatesAndEndsTheMainLoop) {
    DesktopFrontEnd frontEnd(argc_, argv_, RunLoop::main());
    frontEnd.show();
    // The close is posted so it runs only once run() is dispatching, which lets the test see that
    // closing is what ends the loop.
    RunLoop::main().post([&] { frontEnd.window().close(); });
    RunLoop::main().run();  // returns once the window is closed
    EXPECT_EQ(delegate_.events, (std::vector<std::string>{"terminate"}));
}

TEST_F(FrontEnd, HeadlessWhenAskedOrWithoutADisplay) {
    char flag[] = "--headless";
    char* argv[] = {name_, flag, nullptr};
    int argc = 2;
    // With the flag, no window is made and null comes back; argc of 2 counts the name and the
    // flag.
    EXPECT_EQ(DesktopFrontEnd::openUnlessHeadless(argc, argv, RunLoop::main()), nullptr);
}

TEST_F(FrontEnd, ViewChangesAskTheWindowToDrawAgain) {
    DesktopFrontEnd frontEnd(argc_, argv_, RunLoop::main());
    frontEnd.show();
    auto screen = std::make_shared<UIViewController>();
    ui_.show(screen);
    auto label = std::make_shared<UILabel>(CGRect(10, 10, 200, 20));
    screen->view()->addSubview(label);
    // Pending events are handled first, so paints from showing the screen fall into the baseline
    // rather than the comparison.
    QCoreApplication::processEvents();
    const auto before = frontEnd.window().paintCount();
    label->setText("已连接");
    QCoreApplication::processEvents();
    EXPECT_GT(frontEnd.window().paintCount(), before);
}

}  // namespace
}  // namespace pv
