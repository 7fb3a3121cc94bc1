// The displays, bars and menu of the call screens.
#include <gtest/gtest.h>

#include "app/bottom_bar.h"
#include "app/lcd_view.h"
#include "app/menu_call_view.h"
#include "ui/graphics/text_measure.h"
#include "ui/views/animation.h"
#include "support/ui/ui_driver.h"

namespace pv::test {
namespace {

// The harness supplies the window the views are added to and the clock that advance() moves.
class CallScreenViewsTest : public ::testing::Test {
protected:
    UIHarness ui;
};

TEST_F(CallScreenViewsTest, TheRightTextScrollsOnlyWhenItIsWiderThanItsSpace) {
    auto lcd = makeView<AbsLCDView>(CGRect{0, 0, 320, 74});
    ui.window().addSubview(lcd);
    // A short text keeps the label at its 80-point space and starts no animation.
    lcd->rightText("已连接");
    EXPECT_EQ(lcd->rightLabel().frame().size.width, 80);
    EXPECT_TRUE(UIViewAnimation::runningNamesFor(&lcd->scrollView()).empty());

    const std::string wide = "Service Unavailable (408)";
    const double width = textWidth(wide, lcd->rightLabel().font());
    ASSERT_GT(width, 80);
    lcd->rightText(wide);
    // A wider text widens the label to the full text width. The scroll view then starts offset by
    // the overflow, width − 80, and runs the "pan" animation.
    EXPECT_EQ(lcd->rightLabel().frame().size.width, width);
    EXPECT_EQ(lcd->scrollView().contentOffset().x, width - 80);
    EXPECT_EQ(UIViewAnimation::runningNamesFor(&lcd->scrollView()), Array{Value("pan")});

    // Twenty times there and back, then it rests at the start again.
    ui.advance(width * 10 / 325 * 40 + 1);
    // Once the passes are over, the animation is gone, the offset is back to 0 and the label is 80
    // wide again.
    EXPECT_TRUE(UIViewAnimation::runningNamesFor(&lcd->scrollView()).empty());
    EXPECT_EQ(lcd->scrollView().contentOffset().x, 0);
    EXPECT_EQ(lcd->rightLabel().frame().size.width, 80);
}

TEST_F(CallScreenViewsTest, TheLcdLaysOutNamePictureAndStatus) {
    auto lcd = LCDView::initWithDefaultSize();
    // The picture sits 10 points in from the top and left. The name and status labels start at 96
    // = 10 + 76 + 10 and fill the remaining 224 of the 320 width.
    EXPECT_EQ(lcd->frame(), CGRect(0, 0, 320, 96));
    EXPECT_EQ(lcd->headPicView()->frame(), CGRect(10, 10, 76, 76));
    EXPECT_EQ(lcd->alpha(), 0.7);
    lcd->setText("张三");
    lcd->setLabel("呼叫中...");
    EXPECT_NE(findByText(*lcd, "张三"), nullptr);
    EXPECT_EQ(findByText(*lcd, "张三")->frame(), CGRect(96, 0, 224, 66));
    EXPECT_EQ(findByText(*lcd, "呼叫中...")->frame(), CGRect(96, 48, 224, 48));
}

TEST_F(CallScreenViewsTest, ASecondButtonNarrowsTheFirstAndItsRemovalWidensItAgain) {
    auto bar = BottomDualButtonBar::initForEndCall();
    // A single button spans 284 = 320 − 2 × 18.
    EXPECT_EQ(bar->button()->frame(), CGRect(18, 24, 284, 48));
    EXPECT_EQ(bar->button()->currentTitle(), "结束通话");
    bar->setSmallTitle("挂断");
    auto second = BottomButtonBar::createButtonWithTitle("隐藏拨号盘", nullptr, {}, nullptr, nullptr);
    // Adding a second button halves the space. The first shrinks to 132, the second sits at 170 =
    // 18 + 132 + 20, and the first shows its short title.
    bar->setButton2(second);
    EXPECT_EQ(bar->button()->frame().size.width, 132);
    EXPECT_EQ(bar->button()->currentTitle(), "挂断");
    EXPECT_EQ(second->frame(), CGRect(170, 24, 132, 48));
    EXPECT_EQ(second->superview(), bar.get());
    // Passing nullptr removes the second button from the bar and restores the full width and the
    // long title.
    bar->setButton2(nullptr);
    EXPECT_EQ(bar->button()->frame().size.width, 284);
    EXPECT_EQ(bar->button()->currentTitle(), "结束通话");
    EXPECT_EQ(second->superview(), nullptr);

    auto incoming = BottomDualButtonBar::initForIncomingCallWaiting();
    EXPECT_EQ(incoming->button()->currentTitle(), "拒绝");
    EXPECT_EQ(incoming->button2()->currentTitle(), "接听");
    EXPECT_EQ(incoming->button()->frame().size.width, 132);
}

struct PositionRecorder : MenuCallViewDelegate {
    void menuButtonClicked(int position) override { positions.push_back(position); }
    std::vector<int> positions;
};

TEST_F(CallScreenViewsTest, TheMenuHasSixButtonsInTwoRowsAndReportsTheirPositions) {
    auto menu = makeView<MenuCallView>(CGRect{18, 52, 285, 216});
    ui.window().addSubview(menu);
    // Positions 0 to 5 exist, and positions outside that range give nullptr.
    EXPECT_EQ(menu->buttonAtPosition(-1), nullptr);
    EXPECT_EQ(menu->buttonAtPosition(6), nullptr);
    EXPECT_EQ(menu->buttonAtPosition(0)->frame().origin, (CGPoint{0, 0}));
    // The top row holds positions 0 to 2 at x 0, …, 190. The second row, positions 3 to 5, starts
    // at y 103.
    EXPECT_EQ(menu->buttonAtPosition(2)->frame().origin, (CGPoint{190, 0}));
    EXPECT_EQ(menu->buttonAtPosition(3)->frame().origin, (CGPoint{0, 103}));
    EXPECT_EQ(menu->buttonAtPosition(0)->contentRectForBounds({}), CGRect(16, 13, 72, 75));
    // Content rects differ by position: 0 is inset 16 by 13, and 4 is inset 11 by 11.
    EXPECT_EQ(menu->buttonAtPosition(4)->contentRectForBounds({}), CGRect(11, 11, 72, 75));

    menu->setTitle("静音", nullptr, 0);
    // A title for position 6 has no button to go to; position 0 keeps "静音".
    menu->setTitle("x", nullptr, 6);
    EXPECT_EQ(menu->buttonAtPosition(0)->currentTitle(), "静音");

    tap(*menu->buttonAtPosition(4));  // no delegate: nothing happens
    PositionRecorder recorder;
    menu->setDelegate(&recorder);
    tap(*menu->buttonAtPosition(4));
    tap(*menu->buttonAtPosition(0));
    EXPECT_EQ(recorder.positions, (std::vector<int>{4, 0}));
    // The delegate is cleared before the recorder goes out of scope.
    menu->setDelegate(nullptr);
}

}  // namespace
}  // namespace pv::test
