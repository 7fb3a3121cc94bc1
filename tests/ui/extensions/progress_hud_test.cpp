/*
 * Tests PVProgressHUD against a test UI harness whose clock is advanced by hand. They cover the
 * layout of the box, the indicator and the labels; hiding through the host view; minimum show and
 * grace times; animated hides; indicator modes; the nil-view exception; and work or values coming
 * from another thread. Each test hangs the overlay on a 320 by 460 host view that SetUp adds to
 * the window.
 */
#include "ui/extensions/progress_hud.h"

#include <gtest/gtest.h>

#include <thread>

#include "ui/extensions/round_progress_view.h"
#include "ui/services/exception.h"
#include "ui/views/switch.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

struct HudFixture : ::testing::Test {
    test::UIHarness ui;
    // Every expected frame below is in this host's coordinates, so changing its size moves the
    // centred positions.
    std::shared_ptr<UIView> host = std::make_shared<UIView>(CGRect(0, 20, 320, 460));
    void SetUp() override { ui.window().addSubview(host); }
};

struct ArgumentDelegate : PVProgressHUDDelegate {
    int withHud = 0;
    // Counts the calls so a test can check that the hide notice arrives exactly once.
    void hudWasHidden(PVProgressHUD&) override { ++withHud; }
};

TEST_F(HudFixture, LayoutOfTheBoxIndicatorAndLabel) {
    auto hud = PVProgressHUD::initWithView(host.get());
    host->addSubview(hud);
    hud->setLabelText("处理中，请稍候...");
    hud->show(true);
    hud->layoutIfNeeded();
    // Label: seven wide characters at 16 points and three dots -> 126 x 20.
    EXPECT_EQ(hud->width(), 166);
    // The expected numbers fit a 20 point margin and a 4 point gap. The height is 20 + 37
    // indicator + 4 + 20 label + 20 = 101, and the width above is 126 + 2 × 20 = 166.
    EXPECT_EQ(hud->height(), 101);
    // Centred in the 320 wide host, the indicator's x is (320 − 37) / 2 = 141.5, taken down to
    // 141. The label sits at y 199 + 37 + 4 = 240 and x (320 − 126) / 2 = 97.
    EXPECT_EQ(hud->indicator()->frame(), CGRect(141, 199, 37, 37));
    auto labels = test::findAllOfClass<UILabel>(*hud);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->frame(), CGRect(97, 240, 126, 20));
    Value drawing = hud->dump()["drawing"];
    ASSERT_EQ(drawing.array().size(), 1u);
    EXPECT_EQ(drawing[0]["path"][0], Value(Array{"move", 87.0, 180.0}));
    EXPECT_EQ(drawing[0]["color"]["rgba"][3], Value(0.8));
}

TEST_F(HudFixture, AWideLabelIsCutAndDetailsNeedAMainLabel) {
    auto hud = PVProgressHUD::initWithView(host.get());
    host->addSubview(hud);
    hud->show(false);
    hud->setDetailsLabelText("details");
    hud->layoutIfNeeded();
    // With only details text, no label is laid out, so the height is 20 + 37 + 20 = 77.
    EXPECT_TRUE(test::findAllOfClass<UILabel>(*hud).empty());
    EXPECT_EQ(hud->height(), 77);
    hud->setLabelText(std::string(60, 'W'));
    hud->layoutIfNeeded();
    auto labels = test::findAllOfClass<UILabel>(*hud);
    ASSERT_EQ(labels.size(), 2u);
    // A 60-character label is cut to the host width less four 20 point margins: 320 − 80 = 240.
    EXPECT_EQ(labels[0]->frame().width(), 320 - 4 * 20);
}

TEST_F(HudFixture, HideForViewTakesTheLastOverlayOrAnswersNo) {
    EXPECT_FALSE(PVProgressHUD::hideHUDForView(host.get(), false));
    auto first = PVProgressHUD::showHUDAddedTo(host.get(), false);
    auto second = PVProgressHUD::showHUDAddedTo(host.get(), false);
    // Only the most recently added overlay is hidden and finished; the earlier one stays attached
    // and opaque.
    EXPECT_TRUE(PVProgressHUD::hideHUDForView(host.get(), false));
    EXPECT_FALSE(second->superview());
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(first->superview(), host.get());
    EXPECT_EQ(first->alpha(), 1);
}

TEST_F(HudFixture, MinimumShowTimeDelaysTheHide) {
    auto hud = PVProgressHUD::showHUDAddedTo(host.get(), false);
    hud->setMinShowTime(2);
    ui.advance(0.5);
    // It was shown at 0 s with a 2 s minimum, so a hide at 0.5 s waits until 2 s. It is still
    // unfinished at 1.9 s and finished at 2.1 s.
    hud->hide(false);
    EXPECT_EQ(hud->alpha(), 1);
    ui.advance(1.4);
    EXPECT_FALSE(hud->isFinished());
    ui.advance(0.2);
    EXPECT_TRUE(hud->isFinished());
    EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(HudFixture, GraceTimeShowsOnlyWhileTheTaskRuns) {
    auto hud = PVProgressHUD::initWithView(host.get());
    host->addSubview(hud);
    hud->setGraceTime(0.5);
    hud->show(false);
    ui.advance(0.6);
    // The grace time ran out with no task in progress, so that show was dropped. The second show
    // sees a running task and is visible once 0.5 s pass.
    EXPECT_EQ(hud->alpha(), 0);  // no task in progress
    hud->setTaskInProgress(true);
    hud->show(false);
    ui.advance(0.6);
    EXPECT_EQ(hud->alpha(), 1);
}

TEST_F(HudFixture, AnimatedHideEndsAfterItsAnimationAndPrefersTheDelegateFormWithTheOverlay) {
    auto hud = PVProgressHUD::showHUDAddedTo(host.get(), true);
    ArgumentDelegate d;
    hud->setDelegate(&d);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true);
    // Right after an animated hide the alpha is already near 0.02. Yet the overlay finishes, tells
    // the delegate and leaves its superview only once 0.31 s of clock pass.
    EXPECT_NEAR(hud->alpha(), 0.02, 1e-9);
    EXPECT_FALSE(hud->isFinished());
    ui.advance(0.31);
    EXPECT_TRUE(hud->isFinished());
    EXPECT_EQ(d.withHud, 1);
    EXPECT_FALSE(hud->superview());
}

TEST_F(HudFixture, ModesRebuildTheIndicatorAsSpecified) {
    auto hud = PVProgressHUD::initWithView(host.get());
    hud->setMode(PVProgressHUDModeCustomView);  // no custom view: busy indicator
    EXPECT_TRUE(std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator()));
    hud->setMode(PVProgressHUDModeDeterminate);
    auto round = hud->indicator();
    EXPECT_TRUE(std::dynamic_pointer_cast<PVRoundProgressView>(round));
    // Repeating the determinate mode keeps the same round view, and progress set on the overlay
    // reaches it. Repeating the indeterminate mode builds a new busy indicator each time.
    hud->setMode(PVProgressHUDModeDeterminate);
    EXPECT_EQ(hud->indicator(), round);
    hud->setProgress(0.25);
    EXPECT_EQ(std::static_pointer_cast<PVRoundProgressView>(round)->progress(), 0.25);
    hud->setMode(PVProgressHUDModeIndeterminate);
    auto busy = hud->indicator();
    hud->setMode(PVProgressHUDModeIndeterminate);
    EXPECT_NE(hud->indicator(), busy);
    auto check = std::make_shared<UIImageView>(UIImage::stub("37x-Checkmark.png", {37, 37}));
    hud->setCustomView(check);
    hud->setMode(PVProgressHUDModeCustomView);
    EXPECT_EQ(hud->indicator(), check);
}

TEST_F(HudFixture, ANullViewRaisesTheNamedException) {
    try {
        PVProgressHUD::initWithView(nullptr);
        FAIL();
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "PVProgressHUDViewIsNillException");
        EXPECT_EQ(e.reason(), "The view used in the PVProgressHUD initializer is nil.");
    }
}

TEST_F(HudFixture, WorkOnItsOwnThreadHidesTheOverlayWhenDone) {
    auto hud = PVProgressHUD::initWithView(host.get());
    host->addSubview(hud);
    std::atomic<bool> ran{false};
    hud->showWhileExecuting([&] { ran = true; }, false);
    EXPECT_TRUE(hud->taskInProgress());
    // The work runs on a real thread, so the run loop uses real time while waiting up to 5 s for
    // the finish. It then goes back to the virtual clock that the other tests rely on.
    RunLoop::main().useVirtualClock(false);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return hud->isFinished(); }, std::chrono::seconds(5)));
    RunLoop::main().useVirtualClock(true);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(hud->taskInProgress());
}

// Texts, mode and progress set from the work's thread reach the overlay on
// the main thread, in the order set, never while it lays them out.
TEST_F(HudFixture, ValuesSetFromTheWorksThreadAreHandedToTheMainThread) {
    auto hud = PVProgressHUD::initWithView(host.get());
    host->addSubview(hud);
    hud->setLabelText("Loading");
    std::thread([&] {
        hud->setLabelText("Step 2");
        hud->setDetailsLabelText("of 3");
        hud->setMode(PVProgressHUDModeDeterminate);
        hud->setProgress(0.5);
        hud->setLabelText("Step 3");
    }).join();
    // The worker's setters are queued for the main loop, so before the poll the label and mode
    // keep their main-thread values. One poll applies them in order, so the last label wins.
    EXPECT_EQ(hud->labelText(), "Loading") << "not before the main loop runs";
    EXPECT_EQ(hud->mode(), PVProgressHUDModeIndeterminate);
    RunLoop::main().poll();
    EXPECT_EQ(hud->labelText(), "Step 3");
    EXPECT_EQ(hud->detailsLabelText(), "of 3");
    EXPECT_EQ(hud->mode(), PVProgressHUDModeDeterminate);
    EXPECT_DOUBLE_EQ(hud->progress(), 0.5);
    // The queued mode change rebuilt the indicator as a round view, and the queued progress
    // reached it.
    auto* round = dynamic_cast<PVRoundProgressView*>(hud->indicator().get());
    ASSERT_NE(round, nullptr);
    EXPECT_DOUBLE_EQ(round->progress(), 0.5);
}

}  // namespace
}  // namespace pv
