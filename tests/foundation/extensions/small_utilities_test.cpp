/*
 * Checks three small helpers. ApplicationFrame gives a frame for each interface orientation, and
 * Stopwatch laps report time since the watch was made and log each line. CPopoverManager is
 * process-wide, holds one popover at a time and dismisses the one it replaces. The popover tests
 * share that singleton, so each ends by setting it to nullptr.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "foundation/extensions/application_frame.h"
#include "foundation/extensions/popover_manager.h"
#include "foundation/extensions/stopwatch.h"
#include "core/log.h"

namespace pv {
namespace {

TEST(ApplicationFrame, LandscapeSwapsWidthAndHeight) {
    struct Case {
        int orientation;
        screen::Rect frame;
    };
    // An orientation that is none of the four constants, here 0, gets the portrait frame.
    const Case cases[] = {
        {kInterfaceOrientationPortrait, {0, 20, 320, 460}},
        {kInterfaceOrientationPortraitUpsideDown, {0, 20, 320, 460}},
        {kInterfaceOrientationLandscapeRight, {0, 20, 460, 320}},
        {kInterfaceOrientationLandscapeLeft, {0, 20, 460, 320}},
        {0, {0, 20, 320, 460}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const screen::Rect f = ApplicationFrame(c.orientation);
        EXPECT_EQ(f, c.frame);
    }
}

TEST(Stopwatch, LapsAreCumulativeAndLogged) {
    std::vector<std::string> lines;
    log::setSink([&](log::Level, std::string_view m) { lines.emplace_back(m); });
    Stopwatch watch = Stopwatch::stopwatch();
    const std::string first = watch.lap("load");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string second = watch.lap("parse");
    // The sink is reset before any ASSERT can return early, since its lambda refers to the local
    // lines vector.
    log::setSink({});
    // A lap reads as the name, a space, then seconds with exactly six decimals in parentheses.
    const std::regex form(R"((\w+) \((\d+)\.(\d{6})\))");
    std::smatch m1, m2;
    ASSERT_TRUE(std::regex_match(first, m1, form)) << first;
    ASSERT_TRUE(std::regex_match(second, m2, form)) << second;
    EXPECT_EQ(m1[1], "load");
    // Both laps are parsed back to seconds; after the 20 ms sleep their difference must be at
    // least 0.019, leaving a little room for rounding.
    const double t1 = std::stod(m1[2].str() + "." + m1[3].str());
    const double t2 = std::stod(m2[2].str() + "." + m2[3].str());
    EXPECT_GE(t2 - t1, 0.019);  // the start is not reset
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], second);
}

class FakePopover : public PopoverController {
public:
    void dismissPopoverAnimated(bool animated) override {
        ++dismissals;
        lastAnimated = animated;
    }
    int dismissals = 0;
    bool lastAnimated = false;
};

TEST(CPopoverManager, HoldsOnePopoverAndDismissesThePreviousOne) {
    CPopoverManager& manager = CPopoverManager::instance();
    EXPECT_EQ(&manager, &CPopoverManager::instance());
    auto first = std::make_shared<FakePopover>(), second = std::make_shared<FakePopover>();
    manager.setCurrentPopoverController(first);
    EXPECT_EQ(manager.currentPopoverController(), first);
    manager.setCurrentPopoverController(first);  // the same again: nothing happens
    EXPECT_EQ(first->dismissals, 0);
    manager.setCurrentPopoverController(second);
    EXPECT_EQ(first->dismissals, 1);
    EXPECT_TRUE(first->lastAnimated);
    EXPECT_EQ(first.use_count(), 1);  // released
    EXPECT_EQ(manager.currentPopoverController(), second);
    // Setting nullptr dismisses the current popover; doing it again finds nothing to dismiss.
    manager.setCurrentPopoverController(nullptr);
    EXPECT_EQ(second->dismissals, 1);
    EXPECT_EQ(manager.currentPopoverController(), nullptr);
    manager.setCurrentPopoverController(nullptr);
    EXPECT_EQ(second->dismissals, 1);
}

// A popover that clears the manager while it is dismissed must not deadlock.
class ReentrantPopover : public PopoverController {
public:
    void dismissPopoverAnimated(bool) override { CPopoverManager::instance().setCurrentPopoverController(nullptr); }
};

TEST(CPopoverManager, DismissalMayCallBackIntoTheManager) {
    CPopoverManager& manager = CPopoverManager::instance();
    auto next = std::make_shared<FakePopover>();
    manager.setCurrentPopoverController(std::make_shared<ReentrantPopover>());
    // Replacing the reentrant popover runs its dismissal, which clears the manager from inside the
    // call; the test needs next to remain current afterwards.
    manager.setCurrentPopoverController(next);
    EXPECT_EQ(manager.currentPopoverController(), next);
    manager.setCurrentPopoverController(nullptr);
}

}  // namespace
}  // namespace pv
