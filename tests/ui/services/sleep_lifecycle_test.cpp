// The system's sleep sends the application to the background and waking
// brings it back, unless the window had already sent it there.
#include <gtest/gtest.h>

#include "ui/services/application.h"
#include "ui/services/sleep_lifecycle.h"

namespace pv {
namespace {

struct Recorder : UIApplicationDelegate {
    void applicationDidEnterBackground(UIApplication&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { calls.push_back("foreground"); }
    std::vector<std::string> calls;
};

class SleepLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        app().reset();
        app().setDelegate(&recorder_);
        app().launch();
    }
    void TearDown() override { app().reset(); }
    static UIApplication& app() { return UIApplication::sharedApplication(); }

    Recorder recorder_;
    SleepLifecycle sleep_{app()};
};

TEST_F(SleepLifecycleTest, SleepSendsTheApplicationToTheBackgroundAndWakingBringsItBack) {
    sleep_.systemWillSleep();
    EXPECT_EQ(app().applicationState(), UIApplicationState::Background);
    sleep_.systemDidWake();
    EXPECT_EQ(app().applicationState(), UIApplicationState::Active);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"background", "foreground"}));
    sleep_.systemDidWake();  // a second wake-up changes nothing
    EXPECT_EQ(recorder_.calls.size(), 2u);
}

TEST_F(SleepLifecycleTest, AMinimisedApplicationStaysInTheBackground) {
    app().enterBackground();  // the window was minimised
    sleep_.systemWillSleep();
    sleep_.systemDidWake();
    EXPECT_EQ(app().applicationState(), UIApplicationState::Background);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"background"}));
}

TEST_F(SleepLifecycleTest, ARestoredWindowDuringSleepIsNotBroughtBackTwice) {
    sleep_.systemWillSleep();
    app().enterForeground();  // the window was shown again first
    sleep_.systemDidWake();
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"background", "foreground"}));
}

}  // namespace
}  // namespace pv
