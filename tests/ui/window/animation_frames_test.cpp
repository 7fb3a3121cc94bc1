// While an animation runs, the window shows its values of the moment and
// keeps drawing; afterwards, the final state.
#include <gtest/gtest.h>

#include "core/run_loop.h"
#include "ui/views/animation.h"
#include "ui/views/scroll_view.h"
#include "ui/window/screen_renderer.h"
#include "support/window/qt_app.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

double nowSeconds() { return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count(); }

int greyAt(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

TEST(AnimationFrames, AFadeAndAMoveShowTheirValuesOfTheMoment) {
    test::ensureQtApplication();
    test::UIHarness ui;
    ui.window().setBackgroundColor(UIColor::blackColor());
    auto square = std::make_shared<UIView>(CGRect(0, 100, 100, 100));
    square->setBackgroundColor(UIColor::whiteColor());
    square->setAlpha(0);
    ui.window().addSubview(square);

    UIViewAnimation::beginAnimations("fade");
    UIViewAnimation::setAnimationDuration(1);
    UIViewAnimation::setAnimationCurve(UIViewAnimationCurve::Linear);
    square->setAlpha(1);
    square->setCenter({250, 150});
    UIViewAnimation::commitAnimations();
    const double start = nowSeconds();

    ScreenRenderer renderer;
    QImage quarter = renderer.renderImage({}, 1, start + 0.25);
    EXPECT_TRUE(renderer.wantsAnimationFrames());
    // A quarter of the way: faint, and a quarter of the way across (centre 100).
    EXPECT_NEAR(greyAt(quarter, 100, 150), 64, 6);
    EXPECT_EQ(greyAt(quarter, 10, 150), 0);
    EXPECT_EQ(greyAt(quarter, 290, 150), 0);

    // Without a time, and once the animation is over: the final state.
    EXPECT_EQ(greyAt(renderer.renderImage({}, 1), 250, 150), 255);
    ui.advance(1.1);
    QImage after = renderer.renderImage({}, 1, nowSeconds());
    EXPECT_EQ(greyAt(after, 250, 150), 255);
    EXPECT_FALSE(renderer.wantsAnimationFrames());
}

TEST(AnimationFrames, AnAutoreversingScrollGoesThereAndBack) {
    test::ensureQtApplication();
    test::UIHarness ui;
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 100, 80, 20));
    scroll->setContentSize({240, 20});
    auto strip = std::make_shared<UIView>(CGRect(160, 0, 80, 20));  // white at the far end
    strip->setBackgroundColor(UIColor::whiteColor());
    scroll->addSubview(strip);
    ui.window().setBackgroundColor(UIColor::blackColor());
    ui.window().addSubview(scroll);

    UIViewAnimation::beginAnimations("pan");
    UIViewAnimation::setAnimationDuration(1);
    UIViewAnimation::setAnimationCurve(UIViewAnimationCurve::Linear);
    UIViewAnimation::setAnimationRepeatAutoreverses(true);
    UIViewAnimation::setAnimationRepeatCount(3);
    scroll->setContentOffset({160, 0});
    UIViewAnimation::commitAnimations();
    const double start = nowSeconds();

    ScreenRenderer renderer;
    EXPECT_EQ(greyAt(renderer.renderImage({}, 1, start + 0.0), 40, 110), 0);     // at the start
    EXPECT_EQ(greyAt(renderer.renderImage({}, 1, start + 1.0), 40, 110), 255);   // at the end
    EXPECT_EQ(greyAt(renderer.renderImage({}, 1, start + 2.0), 40, 110), 0);     // back again
}

}  // namespace
}  // namespace pv
