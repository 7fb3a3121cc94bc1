/*
 * Exercises the basic controls and helpers through the test driver. The checks cover animations,
 * whose values apply at once and which finish on the harness clock; touch tracking on buttons;
 * button state fallback and layout; and text fields that consult their delegate and announce the
 * keyboard. They also cover switches and segmented controls, fixed-width text measurement and
 * wrapping, and bundle strings and named images. The bundle test resets the shared bundle and
 * image registry at its end so later tests start empty.
 */
#include <gtest/gtest.h>

#include "core/notification_center.h"
#include "core/run_loop.h"
#include "ui/graphics/text_measure.h"
#include "ui/graphics/named_images.h"
#include "platform/services/bundle.h"
#include "ui/views/animation.h"
#include "ui/views/button.h"
#include "ui/views/switch.h"
#include "ui/views/text_field.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

TEST(Views, AnimationsTakeFinalValuesAtOnceAndReportWhenTheClockHasPassed) {
    test::UIHarness ui;
    auto v = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
    ui.window().addSubview(v);
    std::vector<std::pair<std::string, bool>> stopped;
    UIViewAnimation::beginAnimations("pan");
    UIViewAnimation::setAnimationDuration(0.5);
    UIViewAnimation::setAnimationRepeatAutoreverses(true);
    UIViewAnimation::setAnimationRepeatCount(2);
    UIViewAnimation::setAnimationDidStop([&](const std::string& n, bool f) { stopped.emplace_back(n, f); });
    v->setAlpha(0.5);
    // The new alpha is applied on commit, not over time.
    UIViewAnimation::commitAnimations();
    EXPECT_EQ(v->alpha(), 0.5);
    EXPECT_EQ(v->dump()["animations"][0], Value("pan"));
    // Half a second per leg, there and back, repeated twice, finishes at 2 s. At 1.9 s nothing has
    // stopped; at 2.1 s the stop is reported once, with finished true.
    ui.advance(1.9);  // 2 cycles there and back: 2 s
    EXPECT_TRUE(stopped.empty());
    ui.advance(0.2);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0], std::make_pair(std::string("pan"), true));
    // The animation name leaves the dump once it has stopped.
    EXPECT_FALSE(v->dump().dictionary().contains("animations"));
}

TEST(Views, HoldingAControlAndReleasingInsideOrFarOutside) {
    test::UIHarness ui;
    auto b = std::make_shared<UIButton>(CGRect(10, 10, 100, 40));
    ui.window().addSubview(b);
    std::vector<std::string> events;
    b->addTarget(UIControlEventTouchDown, [&](UIControl&, UIEvent*) { events.push_back("down"); });
    b->addTarget(UIControlEventTouchUpInside, [&](UIControl&, UIEvent*) { events.push_back("upInside"); });
    b->addTarget(UIControlEventTouchUpOutside, [&](UIControl&, UIEvent*) { events.push_back("upOutside"); });
    int timerFired = 0;
    // A one-shot 500 ms timer shows that holding the button for half a second lets the main loop
    // run. The hold also ends with a release inside, which gives "down" and "upInside".
    auto t = Timer::scheduled(RunLoop::main(), std::chrono::milliseconds(500), false, [&](Timer&) { ++timerFired; });
    test::hold(ui, *b, {50, 20}, 0.5);
    EXPECT_EQ(timerFired, 1);
    test::touchDown(*b, {50, 20});
    EXPECT_TRUE(b->isHighlighted());
    test::touchUp(*b, {50, 200});  // more than 70 points below: outside
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside", "down", "upOutside"}));
    // A disabled button gets no tap events at all.
    b->setEnabled(false);
    test::tap(*b);
    EXPECT_EQ(events.size(), 4u);
}

TEST(Views, ButtonStatesFallBackToNormalAndTheLayoutFollowsInsets) {
    auto b = std::make_shared<UIButton>(CGRect(0, 0, 284, 48));
    auto image = UIImage::stub("decline.png", {30, 20});
    b->setTitle("结束通话", UIControlStateNormal);
    b->setImage(image, UIControlStateNormal);
    b->setTitle("拒绝", UIControlStateSelected);
    b->setImageEdgeInsets({0, 0, 0, 5});
    b->setSelected(true);
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitle(), "拒绝");  // selected|highlighted falls back to selected
    // No image was set for the selected state, so the normal image is used.
    EXPECT_EQ(b->currentImage(), image);
    b->setSelected(false);
    EXPECT_EQ(b->currentTitle(), "结束通话");
    b->setHighlighted(false);
    b->layoutIfNeeded();
    double titleWidth = sizeWithFont("结束通话", UIFont::boldSystemFontOfSize(15)).width;
    // The image and title are centred together in the 284-point width. The 5-point right image
    // inset moves the image left by half of that, 2.5, and (48 − 20) / 2 puts it at y 14.
    double start = (284 - 30 - titleWidth) / 2;
    EXPECT_EQ(b->imageView().frame(), CGRect(start - 2.5, 14, 30, 20));
    // The title starts right after the image at the unshifted start.
    EXPECT_EQ(b->titleLabel().frame().x(), start + 30);
}

struct FieldDelegate : UITextFieldDelegate {
    bool allowBegin = true;
    std::string forbidden = ",;/?:&=+$";
    bool shouldChangeCharactersInRange(UITextField&, NSRange, const std::string& r) override {
        return forbidden.find(r) == std::string::npos;
    }
    bool textFieldShouldBeginEditing(UITextField&) override { return allowBegin; }
};

TEST(Views, TextFieldAsksItsDelegateAndTheKeyboardAnnouncesItsHeight) {
    test::UIHarness ui;
    auto f = std::make_shared<UITextField>(CGRect(0, 0, 320, 31));
    ui.window().addSubview(f);
    FieldDelegate d;
    f->setDelegate(&d);
    double shownHeight = 0;
    int hidden = 0;
    auto t1 = NotificationCenter::defaultCenter().addObserver(UIKeyboardWillShowNotification, nullptr, [&](const Notification& n) {
        shownHeight = n.userInfo[UIKeyboardFrameEndUserInfoKey][3].toDouble();
    });
    auto t2 = NotificationCenter::defaultCenter().addObserver(UIKeyboardWillHideNotification, nullptr, [&](const Notification&) { ++hidden; });
    d.allowBegin = false;
    // The delegate refuses to begin editing, so the field never becomes first responder and no
    // keyboard is announced.
    test::tap(*f);
    EXPECT_FALSE(f->isFirstResponder());
    EXPECT_EQ(shownHeight, 0);
    d.allowBegin = true;
    // The "/" is refused by the delegate, leaving "123". The keyboard height is read from element
    // 3 of its end frame.
    test::typeText(*f, "12/3");
    EXPECT_EQ(f->text(), "123");
    EXPECT_EQ(shownHeight, 216);
    // Giving up first responder posts the will-hide notification once.
    f->resignFirstResponder();
    EXPECT_EQ(hidden, 1);
}

TEST(Views, SwitchAndSegmentsSendValueChanged) {
    test::UIHarness ui;
    auto s = std::make_shared<UISwitch>(CGRect(200, 10, 0, 0));
    auto seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Parlavox", "全部"});
    seg->setFrame(CGRect(80, 7, 160, 30));
    seg->setSelectedSegmentIndex(1);
    ui.window().addSubview(s);
    ui.window().addSubview(seg);
    int changes = 0;
    s->addTarget(UIControlEventValueChanged, [&](UIControl&, UIEvent*) { ++changes; });
    seg->addTarget(UIControlEventValueChanged, [&](UIControl&, UIEvent*) { ++changes; });
    test::tap(*s);
    EXPECT_TRUE(s->isOn());
    // At x 10 in the 160-point control, the tap falls in the first of the two segments.
    test::tapAt(*seg, {10, 15});
    EXPECT_EQ(seg->selectedSegmentIndex(), 0);
    // Each control sends value-changed once.
    EXPECT_EQ(changes, 2);
}

TEST(Views, TextMeasurementIsFixedAndWrapsByWords) {
    UIFont f = UIFont::systemFontOfSize(10);
    EXPECT_EQ(sizeWithFont("Ab", f), (CGSize{13, 12}));  // 6.67 + 5.56 -> 13
    // Each of the two CJK characters is 10 wide at size 10.
    EXPECT_EQ(sizeWithFont("通话", f).width, 20);
    auto lines = wrapText("one two three", f, 30);
    // A 30-point width fits one word per line. Three 12-point lines give 36, and a 25-point limit
    // fits only two of them, giving 24.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(sizeWithFont("one two three", f, {30, 1000}).height, 36);
    EXPECT_EQ(sizeWithFont("one two three", f, {30, 25}).height, 24);  // two lines fit
}

TEST(Views, BundleGivesKeysBackAndStubsKeepTheirSize) {
    NSBundle& b = NSBundle::mainBundle();
    // A key with no translation is returned as it is.
    EXPECT_EQ(b.localizedStringForKey("Please Wait…"), "Please Wait…");
    b.setLocalizedString("End Call + Answer", "结束并接听");
    EXPECT_EQ(b.localizedStringForKey("End Call + Answer", ""), "结束并接听");
    NamedImages::shared().registerImage("keypad.png", UIImage::stub("keypad.png", {320, 232}));
    ASSERT_TRUE(UIImage::imageNamed("keypad.png"));
    EXPECT_EQ(UIImage::imageNamed("keypad.png")->size(), (CGSize{320, 232}));
    // A name with a parent-folder component gives no image.
    EXPECT_FALSE(UIImage::imageNamed("../etc/passwd"));
    // The strings parser skips comments, unescapes the quote, and accepts "=" without spaces
    // around it.
    EXPECT_EQ(parseStringsFile("/* c */ \"a\" = \"x\\\"y\";\n\"b\"=\"z\";")["a"], "x\"y");
    b.reset();
    NamedImages::shared().reset();
}

}  // namespace
}  // namespace pv
