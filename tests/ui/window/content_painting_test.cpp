// What labels and text fields draw: a field that shrinks its text to fit
// shows all of it, down to its minimum size, then keeps its end in view.
#include <gtest/gtest.h>

#include "ui/controllers/view_controller.h"
#include "ui/views/text_field.h"
#include "ui/input/key_input.h"
#include "ui/input/touch_input.h"
#include "support/ui/ui_driver.h"
#include "support/window/drawn_text.h"

namespace pv {
namespace {

std::optional<test::DrawnText> drawnRunOf(const std::string& start) {
    for (const auto& run : test::drawnTexts())
        if (run.text.startsWith(QString::fromStdString(start)) || run.text.endsWith(QString::fromStdString(start)))
            return run;
    return std::nullopt;
}

TEST(TextFieldPainting, TypedTextShrinksToFitDownToTheMinimumSize) {
    test::UIHarness ui;
    auto screen = std::make_shared<UIViewController>();
    auto field = std::make_shared<UITextField>(CGRect(0, 20, 320, 74));
    field->setFont(UIFont::fontWithName("Helvetica", 35));
    field->setAdjustsFontSizeToFitWidth(true);
    field->setMinimumFontSize(15);
    field->setTextAlignment(UITextAlignment::Center);
    screen->view()->addSubview(field);
    ui.show(screen);
    TouchInput touches;
    const CGPoint centre = field->convertPointToView({160, 37}, nullptr);
    touches.press(centre, 1, 1);
    touches.release(centre, 2);
    ASSERT_TRUE(field->isEditing());

    struct Case {
        std::size_t digits;
        bool shrinks, whole;
    };
    KeyInput keys;
    std::string typed;
    for (const Case& c : {Case{8, false, true}, Case{25, true, true}, Case{45, true, false}}) {
        SCOPED_TRACE(c.digits);
        while (typed.size() < c.digits) {
            const std::string digit(1, static_cast<char>('0' + typed.size() % 10));
            ASSERT_TRUE(keys.type(digit));
            typed += digit;
        }
        ui.settle();
        // The end of the number, where typing goes, is always drawn.
        auto run = drawnRunOf(typed.substr(typed.size() - 6));
        ASSERT_TRUE(run) << typed;
        const int size = run->font.pixelSize();
        EXPECT_EQ(size < 35, c.shrinks) << size;
        EXPECT_GE(size, 15);
        EXPECT_EQ(run->text.toStdString() == typed, c.whole) << run->text.toStdString();
        EXPECT_LE(run->width(), 320.5);
    }
}

}  // namespace
}  // namespace pv
