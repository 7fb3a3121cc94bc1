/*
 * Tests that RootViewOverlay hangs a single progress overlay in front of the navigation root's
 * view, even with another screen pushed. A second show replaces it, and a hide or the owner's
 * destruction removes it. Nothing shows without a window or a root.
 */
#include "ui/extensions/root_view_overlay.h"

#include <gtest/gtest.h>

#include "support/ui/ui_driver.h"
#include "ui/controllers/navigation_controller.h"

namespace pv {
namespace {

// Counts the progress overlays found under the view.
std::size_t overlaysOn(UIView& view) { return test::findAllOfClass<PVProgressHUD>(view).size(); }

TEST(RootViewOverlayTest, ShowsOneOverlayInFrontOfTheRootScreenUntilHidden) {
    test::UIHarness ui;
    auto pushed = std::make_shared<UIViewController>();
    auto root = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    ui.show(root);
    root->pushViewController(pushed, false);
    // Settling lets the push finish, so the pushed screen is the one on view.
    ui.settle();

    RootViewOverlay overlay;
    overlay.show(&ui.window(), "处理中，请稍候...", true);
    ASSERT_TRUE(overlay.isShown());
    EXPECT_EQ(overlay.hud()->superview(), root->view().get()) << "over the root, not the pushed screen";
    EXPECT_EQ(root->view()->subviews().back(), overlay.hud());
    EXPECT_EQ(overlay.hud()->labelText(), std::optional<std::string>("处理中，请稍候..."));

    // A second label replaces the first overlay.
    overlay.show(&ui.window(), "again", false);
    EXPECT_EQ(overlaysOn(*root->view()), 1u);
    overlay.hide(true);
    EXPECT_FALSE(overlay.isShown());
    EXPECT_EQ(overlaysOn(*root->view()), 0u);
    overlay.hide(true);  // nothing shown: nothing happens

    {
        RootViewOverlay forgotten;
        forgotten.show(&ui.window(), "gone with its owner", false);
    }
    EXPECT_EQ(overlaysOn(*root->view()), 0u) << "an owner that goes takes its overlay along";
}

TEST(RootViewOverlayTest, NothingShowsWithoutAWindowOrARoot) {
    RootViewOverlay overlay;
    overlay.show(nullptr, "x", false);
    EXPECT_FALSE(overlay.isShown());
    test::UIHarness ui;
    overlay.show(&ui.window(), "x", false);
    // A window with no root view controller still gets no overlay.
    EXPECT_FALSE(overlay.isShown());
}

}  // namespace
}  // namespace pv
