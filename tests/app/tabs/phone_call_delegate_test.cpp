// A screen's phone-call delegate: the shell unless another is set.
#include "app/support/app_fixture.h"
#include "screens/support/dial_recorder.h"
#include "screens/app_shell.h"

namespace pv::test {
namespace {

class PhoneCallDelegateTest : public AppFixture {};

// Before launch the holder has no delegate. After launch it defaults to the app, a delegate that
// is set takes the dial, and setting null falls back to the app again.
TEST_F(PhoneCallDelegateTest, AScreenCallsThroughTheShellUnlessAnotherDelegateIsSet) {
    PhoneCallDelegateHolder screen;
    EXPECT_EQ(screen.phoneCallDelegate(), nullptr) << "no shell before launch";
    launch();
    EXPECT_EQ(screen.phoneCallDelegate(), static_cast<PhoneCallDelegate*>(&app()));
    DialRecorder recorder;
    screen.setPhoneCallDelegate(&recorder);
    // The dial reaches only the recorder, which keeps the number for the check below.
    screen.phoneCallDelegate()->dialup("13800138000", true, std::string("addr:1"));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].number, "13800138000");
    screen.setPhoneCallDelegate(nullptr);
    EXPECT_EQ(screen.phoneCallDelegate(), static_cast<PhoneCallDelegate*>(&app()));
}

}  // namespace
}  // namespace pv::test
