/*
 * Checks how alert views and action sheets number their buttons from the titles they are given. It
 * also checks the order of delegate callbacks when a button is answered through the test driver,
 * and whether the view is still in the view tree at each callback.
 */
#include "ui/views/alert_view.h"

#include <gtest/gtest.h>

#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// Each entry records the event, the button index, and whether the view still had a superview at
// that moment. This shows when the view leaves the tree.
struct Recorder : UIAlertViewDelegate, UIActionSheetDelegate {
    std::vector<std::string> events;
    void alertViewClickedButtonAtIndex(UIAlertView& a, int i) override { note("clicked", a, i); }
    void alertViewWillDismissWithButtonIndex(UIAlertView& a, int i) override { note("will", a, i); }
    void alertViewDidDismissWithButtonIndex(UIAlertView& a, int i) override { note("did", a, i); }
    void actionSheetClickedButtonAtIndex(UIActionSheet& s, int i) override { note("clicked", s, i); }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet& s, int i) override { note("did", s, i); }
    void note(const std::string& what, UIView& v, int i) {
        events.push_back(what + " " + std::to_string(i) + (v.superview() ? " in tree" : " out"));
    }
};

TEST(Alert, CancelIsIndexZeroAndTheAlertLeavesTheTreeBeforeDidDismiss) {
    test::UIHarness ui;
    Recorder r;
    auto alert = std::make_shared<UIAlertView>("提示.", "message", &r, "取消", std::vector<std::string>{"马上邀请"});
    alert->setTag(7);
    alert->show();
    // The cancel title takes index 0, and the other titles follow from 1.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->window(), &ui.window());
    ASSERT_EQ(test::topAlert(), alert);
    EXPECT_TRUE(test::answerPanel("马上邀请"));
    // Clicked and will-dismiss arrive while the alert is still in the tree; did-dismiss arrives
    // only after it has been removed.
    EXPECT_EQ(r.events, (std::vector<std::string>{"clicked 1 in tree", "will 1 in tree", "did 1 out"}));
    EXPECT_FALSE(test::topAlert());
    EXPECT_FALSE(alert->isVisible());
}

TEST(Alert, ActionSheetPutsDestructiveFirstAndCancelLast) {
    test::UIHarness ui;
    Recorder r;
    auto sheet = std::make_shared<UIActionSheet>("拨打", &r, "取消", "Delete Contact", std::vector<std::string>{"a", "b"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    // With one destructive title and two others, the indices run destructive 0, "a" 1, "b" 2 and
    // cancel 3.
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showFromTabBar(&ui.window());
    EXPECT_EQ(test::topActionSheet()->shownFrom(), "tabBar");
    EXPECT_TRUE(test::answerPanel(3));
    // Recorder has no will-dismiss override for action sheets, so only two events are recorded.
    EXPECT_EQ(r.events, (std::vector<std::string>{"clicked 3 in tree", "did 3 out"}));
}

}  // namespace
}  // namespace pv
