// Keys go where touches go: whatever is drawn over what was taking keys (an
// alert, an action sheet, a screen presented later, a screen shown over
// everything as an incoming call is, the progress overlay, views that
// share the covering between them) leaves it every
// key, typing, Backspace, Return and the back key alike; once that goes,
// the keys reach the screen beneath again.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <tuple>

#include "support/ui/ui_driver.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/overlay_presenter.h"
#include "ui/controllers/search_display_controller.h"
#include "ui/extensions/root_view_overlay.h"
#include "ui/views/text_view.h"

namespace pv {
namespace {

// A screen that takes the keys nothing is editing for, as the dial pad does.
struct KeyScreen : UIViewController {
    std::string heard;
    bool keyPressed(const UIKeyPress& key) override {
        switch (key.kind) {
            case UIKeyPress::Kind::Character: heard += key.character; break;
            case UIKeyPress::Kind::Backspace: heard += "<BS>"; break;
            case UIKeyPress::Kind::Return: heard += "<CR>"; break;
        }
        return true;
    }
};

enum class Taker { Field, TextView, SearchBar, Screen };
enum class Cover { Alert, ActionSheet, PresentedScreen, ScreenOverEverything, ProgressOverlay, TwoHalfOverlays };

const char* nameOf(Taker t) {
    switch (t) {
        case Taker::Field: return "Field";
        case Taker::TextView: return "TextView";
        case Taker::SearchBar: return "SearchBar";
        case Taker::Screen: return "Screen";
    }
    return "";
}

const char* nameOf(Cover c) {
    switch (c) {
        case Cover::Alert: return "Alert";
        case Cover::ActionSheet: return "ActionSheet";
        case Cover::PresentedScreen: return "PresentedScreen";
        case Cover::ScreenOverEverything: return "ScreenOverEverything";
        case Cover::ProgressOverlay: return "ProgressOverlay";
        case Cover::TwoHalfOverlays: return "TwoHalfOverlays";
    }
    return "";
}

void PrintTo(Taker t, std::ostream* out) { *out << nameOf(t); }
void PrintTo(Cover c, std::ostream* out) { *out << nameOf(c); }

// A view drawn over the left or the right half of another: neither half
// covers all of anything, together they take every touch on it.
UIViewPtr drawHalfOver(UIView& over, bool left) {
    const CGRect b = over.bounds();
    auto half = std::make_shared<UIView>(CGRect(left ? b.minX() : b.midX(), b.minY(), b.width() / 2, b.height()));
    over.addSubview(half);
    return half;
}

class KeysUnderACover : public ::testing::TestWithParam<std::tuple<Taker, Cover>> {
protected:
    void SetUp() override {
        auto list = std::make_shared<UIViewController>();
        list->setTitle("列表");
        nav_ = std::make_shared<UINavigationController>(list);
        ui_.show(nav_);
        screen_->setTitle("详情");
        screen_->view()->addSubview(field_);
        screen_->view()->addSubview(textView_);
        screen_->view()->addSubview(bar_);
        // Pushed: the back key reaching it would take it off the stack.
        nav_->pushViewController(screen_, false);
        ui_.settle();
    }
    void TearDown() override {
        overlay_.hide(false);
        presenter_.dismiss(false);
    }

    // Everything keys could change beneath the cover.
    std::string beneath() const {
        std::ostringstream out;
        const UIResponder* editing = UIResponder::current();
        out << "field \"" << field_->text() << "\", text view \"" << textView_->text() << "\", search \""
            << bar_->text() << "\"" << (search_.isActive() ? " running" : "") << ", editing "
            << (editing == field_.get() ? "the field" : editing == textView_.get() ? "the text view"
                : editing == &bar_->textField() ? "the search" : editing ? "something" : "nothing")
            << ", the screen heard \"" << screen_->heard << "\", " << nav_->viewControllers().size() << " screens";
        return out.str();
    }

    // Starts it taking keys, by tap and keys, and sees that it does.
    void startTaking(Taker taker) {
        const std::string before = beneath();
        switch (taker) {
            case Taker::Field: test::typeText(*field_, "ab"); break;
            case Taker::TextView:
                test::tap(*textView_);
                test::typeKeys("ab");
                break;
            case Taker::SearchBar: test::search(*bar_, "ab"); break;
            case Taker::Screen: test::typeKeys("1"); break;
        }
        ASSERT_NE(beneath(), before) << nameOf(taker) << " took no keys";
    }

    void bringUp(Cover cover) {
        switch (cover) {
            case Cover::Alert:
                std::make_shared<UIAlertView>("无法存储联系人", "", nullptr, std::string("好"))->show();
                break;
            case Cover::ActionSheet: {
                auto sheet = std::make_shared<UIActionSheet>("", nullptr, std::string("取消"), std::nullopt,
                                                             std::vector<std::string>{"新建联系人"});
                sheet->showInView(nav_->view().get());
                break;
            }
            case Cover::PresentedScreen: screen_->presentModalViewController(std::make_shared<UIViewController>(), false); break;
            case Cover::ScreenOverEverything:
                ASSERT_TRUE(presenter_.present(ui_.window(), std::make_shared<UIViewController>(), false));
                break;
            case Cover::ProgressOverlay: overlay_.show(&ui_.window(), "请稍候", false); break;
            case Cover::TwoHalfOverlays:
                halves_ = {drawHalfOver(ui_.window(), true), drawHalfOver(ui_.window(), false)};
                break;
        }
        ui_.settle();
    }

    void takeAway(Cover cover) {
        switch (cover) {
            case Cover::Alert:
            case Cover::ActionSheet:
                // The back key may have answered it already.
                if (!test::visiblePanels().empty()) ASSERT_TRUE(test::answerPanel(cover == Cover::Alert ? "好" : "取消"));
                break;
            case Cover::PresentedScreen: screen_->dismissModalViewControllerAnimated(false); break;
            case Cover::ScreenOverEverything: presenter_.dismiss(false); break;
            case Cover::ProgressOverlay: overlay_.hide(false); break;
            case Cover::TwoHalfOverlays:
                for (const UIViewPtr& half : halves_) half->removeFromSuperview();
                halves_.clear();
                break;
        }
        ui_.settle();
    }

    test::UIHarness ui_;
    std::shared_ptr<UINavigationController> nav_;
    std::shared_ptr<KeyScreen> screen_ = std::make_shared<KeyScreen>();
    std::shared_ptr<UITextField> field_ = std::make_shared<UITextField>(CGRect(10, 20, 300, 31));
    std::shared_ptr<UITextView> textView_ = std::make_shared<UITextView>(CGRect(10, 60, 300, 80));
    std::shared_ptr<UISearchBar> bar_ = std::make_shared<UISearchBar>(CGRect(0, 150, 320, 44));
    UISearchDisplayController search_{bar_, screen_.get()};
    OverlayPresenter presenter_;
    RootViewOverlay overlay_;
    std::vector<UIViewPtr> halves_;
};

TEST_P(KeysUnderACover, KeysChangeNothingBeneath) {
    const auto [taker, cover] = GetParam();
    ASSERT_NO_FATAL_FAILURE(startTaking(taker));
    ASSERT_NO_FATAL_FAILURE(bringUp(cover));
    const std::string covered = beneath();

    test::typeKeys("7x");
    test::pressBackspace();
    test::pressReturn();
    EXPECT_EQ(beneath(), covered) << "typed under the " << nameOf(cover);
    // It answers an alert or a sheet with its cancel button; else nothing beneath hears it.
    test::pressBack();
    EXPECT_EQ(beneath(), covered) << "the back key under the " << nameOf(cover);
    if (cover == Cover::Alert || cover == Cover::ActionSheet) EXPECT_TRUE(test::visiblePanels().empty());

    ASSERT_NO_FATAL_FAILURE(takeAway(cover));
    const std::string uncovered = beneath();
    test::typeKeys("9");
    EXPECT_NE(beneath(), uncovered) << "nothing takes keys once the " << nameOf(cover) << " is gone";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCoverOverEveryTaker, KeysUnderACover,
    ::testing::Combine(::testing::Values(Taker::Field, Taker::TextView, Taker::SearchBar, Taker::Screen),
                       ::testing::Values(Cover::Alert, Cover::ActionSheet, Cover::PresentedScreen,
                                         Cover::ScreenOverEverything, Cover::ProgressOverlay,
                                         Cover::TwoHalfOverlays)),
    [](const ::testing::TestParamInfo<std::tuple<Taker, Cover>>& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "Under" + nameOf(std::get<1>(info.param));
    });

// A screen with a field that was tapped and typed into ("a").
class KeyInput : public ::testing::Test {
protected:
    // The field goes into the holder, which goes into the screen; into the
    // screen itself without one.
    void showTypedField(const UIViewPtr& holder = nullptr) {
        if (holder) {
            holder->addSubview(field_);
            screen_->view()->addSubview(holder);
        } else {
            screen_->view()->addSubview(field_);
        }
        ui_.show(screen_);
        test::typeText(*field_, "a");
    }

    test::UIHarness ui_;
    std::shared_ptr<UIViewController> screen_ = std::make_shared<UIViewController>();
    std::shared_ptr<UITextField> field_ = std::make_shared<UITextField>(CGRect(10, 20, 300, 31));
};

// A field scrolled out of sight still takes the keys, as on the phone, but
// not once an overlay covers the list it would be scrolled back into.
TEST_F(KeyInput, AFieldScrolledOutOfSightTakesKeysUntilAnOverlayCoversItsList) {
    auto list = std::make_shared<UIScrollView>(CGRect(0, 0, 320, 300));
    list->setContentSize({320, 1000});
    showTypedField(list);
    test::wheel(*list, 10);
    ASSERT_GT(list->contentOffset().y, 60) << "the field is still in sight";

    EXPECT_TRUE(test::typeKeys("c"));
    EXPECT_EQ(field_->text(), "ac");
    RootViewOverlay overlay;
    overlay.show(&ui_.window(), "请稍候", false);
    EXPECT_FALSE(test::typeKeys("d"));
    EXPECT_EQ(field_->text(), "ac");
    overlay.hide(false);
    EXPECT_TRUE(test::typeKeys("e"));
    EXPECT_EQ(field_->text(), "ace");
}

// Partly scrolled away, a field is reached through its part in sight only.
TEST_F(KeyInput, AFieldPartlyScrolledAwayIsReachedThroughItsPartInSight) {
    auto list = std::make_shared<UIScrollView>(CGRect(0, 0, 320, 300));
    list->setContentSize({320, 1000});
    showTypedField(list);
    test::wheel(*list, 1);
    const double scrolled = list->contentOffset().y;
    ASSERT_GT(scrolled, 20);
    ASSERT_LT(scrolled, 51) << "the field is out of sight";

    // Over the list's top, where the field shows, then over the rest of it.
    const double inSight = 51 - scrolled;
    auto strip = std::make_shared<UIView>(list->convertRectToView(CGRect(0, scrolled, 320, inSight), nullptr));
    ui_.window().addSubview(strip);
    EXPECT_FALSE(test::typeKeys("x"));
    EXPECT_EQ(field_->text(), "a");
    strip->setFrame(list->convertRectToView(CGRect(0, scrolled + inSight, 320, 300 - inSight), nullptr));
    EXPECT_TRUE(test::typeKeys("y"));
    EXPECT_EQ(field_->text(), "ay");
}

// A field takes keys while some point of it could take a touch: views that
// take touches may share the covering at one level or across levels; a
// gap between them lets a touch through, and so does a view that takes none.
TEST_F(KeyInput, AFieldTakesKeysOnlyWhileSomeTouchCouldReachIt) {
    showTypedField();
    struct Case {
        const char* name;
        bool leftOnScreen, rightOnScreen;  // else over the window
        double gap;
        bool rightTakesTouches, takesKeys;
    };
    for (const Case& c : std::vector<Case>{
             {"two halves over the window", false, false, 0, true, false},
             {"two halves over the field, in its screen", true, true, 0, true, false},
             {"one half in its screen, the other over the window", true, false, 0, true, false},
             {"two halves a point apart", false, false, 1, true, true},
             {"two halves, one taking no touches", false, false, 0, false, true},
         }) {
        SCOPED_TRACE(c.name);
        UIViewPtr left = drawHalfOver(c.leftOnScreen ? *screen_->view() : ui_.window(), true);
        UIViewPtr right = drawHalfOver(c.rightOnScreen ? *screen_->view() : ui_.window(), false);
        const CGRect f = left->frame();
        left->setFrame({f.x(), f.y(), f.width() - c.gap, f.height()});
        right->setUserInteractionEnabled(c.rightTakesTouches);
        const std::string before = field_->text();
        EXPECT_EQ(test::typeKeys("x"), c.takesKeys);
        EXPECT_EQ(field_->text() != before, c.takesKeys) << field_->text();
        left->removeFromSuperview();
        right->removeFromSuperview();
    }
}

// A field no touch can land on takes no keys: one of zero size, or one
// left outside the view that holds it (hit testing looks only inside it).
TEST_F(KeyInput, AFieldNoTouchCanLandOnTakesNoKeys) {
    auto box = std::make_shared<UIView>(CGRect(0, 0, 320, 100));
    showTypedField(box);
    struct Case {
        const char* name;
        UIView* view;
        CGRect changed;
    };
    for (const Case& c : std::vector<Case>{{"the field of zero size", field_.get(), CGRect(10, 20, 0, 0)},
                                           {"its box shrunk above it", box.get(), CGRect(0, 0, 320, 10)},
                                           {"its box of zero size", box.get(), CGRect(0, 0, 0, 0)}}) {
        SCOPED_TRACE(c.name);
        const CGRect was = c.view->frame();
        c.view->setFrame(c.changed);
        const std::string before = field_->text();
        EXPECT_FALSE(test::typeKeys("x"));
        EXPECT_EQ(field_->text(), before);
        c.view->setFrame(was);
        EXPECT_TRUE(test::typeKeys("y"));
        EXPECT_EQ(field_->text(), before + "y");
    }
}

// An alert stays on top, holding every key, until no touch could reach it:
// two halves that take touches cover it, and it hears not even the back
// key; a view over it that takes no touches leaves it the keys.
TEST_F(KeyInput, AnAlertHoldsTheKeysUntilNoTouchCouldReachIt) {
    showTypedField();
    std::make_shared<UIAlertView>("提示", "", nullptr, std::string("好"))->show();
    ui_.settle();

    const std::vector<UIViewPtr> halves{drawHalfOver(ui_.window(), true), drawHalfOver(ui_.window(), false)};
    EXPECT_FALSE(test::pressBack());
    EXPECT_EQ(test::visiblePanels().size(), 1u) << "the back key answered a covered alert";
    EXPECT_FALSE(test::typeKeys("x"));
    EXPECT_EQ(field_->text(), "a");
    for (const UIViewPtr& half : halves) half->removeFromSuperview();

    auto glass = std::make_shared<UIView>(ui_.window().bounds());
    glass->setUserInteractionEnabled(false);
    ui_.window().addSubview(glass);
    EXPECT_FALSE(test::typeKeys("x"));
    EXPECT_EQ(field_->text(), "a") << "typed past the alert";
    EXPECT_TRUE(test::pressBack());
    EXPECT_TRUE(test::visiblePanels().empty());
    EXPECT_TRUE(test::typeKeys("y"));
    EXPECT_EQ(field_->text(), "ay");
}

}  // namespace
}  // namespace pv
