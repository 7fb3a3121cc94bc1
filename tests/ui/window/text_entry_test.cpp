// Text entry in the phone window as a desktop user does it: a Chinese name
// composed with an input method, the clipboard pasted with Ctrl+V or
// Shift+Insert, Backspace over an emoji, a long message body that scrolls
// with its caret and with the wheel. Everything goes in as Qt delivers
// it to the window, and what the window tells the input method is read
// back as the method reads it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <map>
#include <optional>

#include "core/run_loop.h"
#include "core/text.h"
#include "support/ui/ui_driver.h"
#include "support/window/drawn_text.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/text_view.h"
#include "ui/window/phone_window.h"

namespace pv {
namespace {

// A field's rules: it sees every change offered, and takes at most a length.
class Rules : public UITextFieldDelegate {
public:
    std::vector<std::string> offered;
    std::size_t maxLength = 1000;
    int returns = 0;
    bool shouldChangeCharactersInRange(UITextField& field, NSRange range, const std::string& text) override {
        offered.push_back(text);
        return text::utf8ToUtf16(field.text()).size() - range.length + text::utf8ToUtf16(text).size() <= maxLength;
    }
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
};

class TextEntry : public ::testing::Test {
protected:
    TextEntry() {
        screen_->view()->setBackgroundColor(UIColor::whiteColor());
        field_->setDelegate(&rules_);
        field_->addTarget(UIControlEventEditingChanged, [this](UIControl&, UIEvent*) { changes_.push_back(field_->text()); });
        other_->setKeyboardType(UIKeyboardType::PhonePad);
        number_->setKeyboardType(UIKeyboardType::NumberPad);
        secret_->setSecureTextEntry(true);
        for (auto& f : {field_, other_, number_, secret_}) {
            f->setBorderStyle(UITextBorderStyle::RoundedRect);
            f->setFont(UIFont::systemFontOfSize(17));
            screen_->view()->addSubview(f);
        }
        notes_->setFont(UIFont::systemFontOfSize(15));
        screen_->view()->addSubview(notes_);
        ui_.show(screen_);
    }

    void click(UIView& view) {
        test::qtClick(window_, test::windowCentreOf(view));
        ui_.settle();
    }
    void key(int code, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        test::qtKey(window_, code, text, modifiers);
        ui_.settle();
    }
    void compose(const QString& text, int caret = -1) {
        test::qtCompose(window_, text, caret);
        ui_.settle();
    }
    void commit(const QString& text) {
        test::qtCommit(window_, text);
        ui_.settle();
    }
    bool imEnabled() { return test::qtQuery(window_, Qt::ImEnabled).toBool(); }
    Qt::InputMethodHints hints() {
        return Qt::InputMethodHints(test::qtQuery(window_, Qt::ImHints).toInt());
    }
    QRectF caret() { return test::qtQuery(window_, Qt::ImCursorRectangle).toRectF(); }
    QRectF inWindow(UIView& view) {
        const CGRect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.x(), r.y(), r.width(), r.height()};
    }
    // Where a line drawn showing the text stands (its baseline): Qt draws
    // each script as a run of its own, joined here by where they stand.
    std::optional<double> drawnLineAt(const std::string& text) {
        std::map<int, std::vector<test::DrawnText>> lines;
        for (test::DrawnText& run : test::drawnTexts()) lines[qRound(run.origin.y())].push_back(std::move(run));
        for (auto& [y, runs] : lines) {
            std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.origin.x() < b.origin.x(); });
            QString line;
            for (const test::DrawnText& run : runs) line += run.text;
            if (line.toStdString().find(text) != std::string::npos) return y;
        }
        return std::nullopt;
    }
    bool drawn(const std::string& text) { return drawnLineAt(text).has_value(); }
    // The message composer over the screen; its body.
    UITextView* presentComposer() {
        auto composer = std::make_shared<MFMessageComposeViewController>();
        screen_->presentModalViewController(composer, false);
        ui_.settle();
        composer_ = composer;
        return dynamic_cast<UITextView*>(test::findById(ui_.window(), "body"));
    }

    // The field's rules outlive the harness, which ends its editing.
    Rules rules_;
    std::vector<std::string> changes_;
    bool qt_ = (test::ensureQtApplication(), true);  // before any widget
    test::UIHarness ui_;
    PhoneWindow window_{PhoneWindow::Actions{}};
    UIViewControllerPtr screen_ = std::make_shared<UIViewController>();
    std::shared_ptr<UITextField> field_ = std::make_shared<UITextField>(CGRect(20, 20, 280, 31));
    std::shared_ptr<UITextField> other_ = std::make_shared<UITextField>(CGRect(20, 60, 280, 31));
    std::shared_ptr<UITextField> number_ = std::make_shared<UITextField>(CGRect(20, 100, 280, 31));
    std::shared_ptr<UITextField> secret_ = std::make_shared<UITextField>(CGRect(20, 140, 280, 31));
    std::shared_ptr<UITextView> notes_ = std::make_shared<UITextView>(CGRect(20, 200, 280, 120));
    std::shared_ptr<MFMessageComposeViewController> composer_;
};

// The window asks for an input method only while a field or text view is
// edited, says what keyboard it wants, and never lets one near a password.
TEST_F(TextEntry, AnInputMethodIsAskedForOnlyWhileTextIsEdited) {
    EXPECT_FALSE(imEnabled());

    click(*field_);
    EXPECT_TRUE(imEnabled());
    EXPECT_FALSE(hints() & (Qt::ImhHiddenText | Qt::ImhDigitsOnly | Qt::ImhMultiLine));

    const struct {
        UIView* view;
        bool enabled;
        Qt::InputMethodHints wanted;
    } cases[] = {
        {other_.get(), true, Qt::ImhDialableCharactersOnly},
        {number_.get(), true, Qt::ImhDigitsOnly},
        {secret_.get(), false, Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText},
        {notes_.get(), true, Qt::ImhMultiLine},
    };
    for (const auto& c : cases) {
        click(*c.view);
        EXPECT_EQ(imEnabled(), c.enabled) << c.view->className() << " " << c.view->frame().y();
        EXPECT_EQ(hints() & c.wanted, c.wanted) << c.view->frame().y();
    }

    // Escape ends the editing, and the method goes with it.
    key(Qt::Key_Escape);
    EXPECT_FALSE(notes_->isFirstResponder());
    EXPECT_FALSE(imEnabled());

    // A field left editing under an alert takes no method, as it takes no keys.
    click(*field_);
    ASSERT_TRUE(imEnabled());
    auto alert = std::make_shared<UIAlertView>("提示", "", nullptr, "确认");
    alert->show();
    ui_.settle();
    EXPECT_FALSE(imEnabled());
    commit(QStringLiteral("张"));
    EXPECT_EQ(field_->text(), "");
    alert->dismissWithClickedButtonIndex(0, false);
    ui_.settle();
    EXPECT_TRUE(imEnabled());
}

// Composing shows at the caret and nothing watching the field sees it; the
// commit goes in as typing does. Escape, a press beside the field, or
// another field taken up drops the composition: none of it is left behind.
TEST_F(TextEntry, AComposedNameShowsAtTheCaretAndOnlyItsCommitGoesIn) {
    click(*field_);
    key(Qt::Key_A, QStringLiteral("A"));
    const QRectF before = caret();
    EXPECT_TRUE(inWindow(*field_).contains(before.center())) << before.x() << "," << before.y();

    compose(QStringLiteral("zh"));
    compose(QStringLiteral("zhang"));
    EXPECT_EQ(field_->text(), "A");
    EXPECT_EQ(field_->markedText(), "zhang");
    EXPECT_EQ(rules_.offered, std::vector<std::string>{"A"});
    EXPECT_EQ(changes_, std::vector<std::string>{"A"});
    EXPECT_TRUE(drawn("Azhang"));
    EXPECT_GT(caret().x(), before.x() + 20);  // after the composed letters
    const QRectF atEnd = caret();
    compose(QStringLiteral("zhang"), 2);       // the method's caret moved back
    EXPECT_LT(caret().x(), atEnd.x());

    commit(QStringLiteral("张"));
    EXPECT_EQ(field_->text(), "A张");
    EXPECT_FALSE(field_->hasMarkedText());
    EXPECT_EQ(rules_.offered, (std::vector<std::string>{"A", "张"}));
    EXPECT_EQ(changes_, (std::vector<std::string>{"A", "A张"}));

    // A press beside the field: the composition goes, the editing stays.
    compose(QStringLiteral("san"));
    test::qtClick(window_, {160, 400});
    ui_.settle();
    EXPECT_TRUE(field_->isEditing());
    EXPECT_FALSE(field_->hasMarkedText());
    EXPECT_FALSE(drawn("A张san"));

    // Another field taken up: the composition stays behind, dropped.
    compose(QStringLiteral("san"));
    click(*notes_);
    EXPECT_FALSE(field_->hasMarkedText());
    commit(QStringLiteral("三"));
    EXPECT_EQ(notes_->text(), "三");
    EXPECT_EQ(field_->text(), "A张");

    // Escape while composing ends the editing and leaves nothing behind.
    click(*field_);
    compose(QStringLiteral("san"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(field_->isEditing());
    EXPECT_FALSE(field_->hasMarkedText());
    EXPECT_EQ(field_->text(), "A张");
    commit(QStringLiteral("三"));  // late, from the method: nothing takes it
    EXPECT_EQ(field_->text(), "A张");
    EXPECT_EQ(changes_.size(), 2u);
}

// The body of a text message: composing stands at its caret, the commit
// goes in there, and the caret the method is told of follows it.
TEST_F(TextEntry, AMessageBodyTakesComposedText) {
    auto* body = presentComposer();
    ASSERT_NE(body, nullptr);
    const auto& composer = composer_;
    EXPECT_FALSE(imEnabled());
    click(*body);
    ASSERT_TRUE(imEnabled());
    EXPECT_TRUE(inWindow(*body).contains(caret().center()));

    commit(QStringLiteral("你好"));
    const QRectF afterGreeting = caret();
    compose(QStringLiteral("ma"));
    EXPECT_EQ(body->text(), "你好");
    EXPECT_EQ(body->markedText(), "ma");
    EXPECT_TRUE(drawn("你好ma"));
    EXPECT_GT(caret().x(), afterGreeting.x());
    commit(QStringLiteral("吗"));
    EXPECT_EQ(composer->body(), "你好吗");
    EXPECT_FALSE(body->hasMarkedText());
    key(Qt::Key_Return);
    commit(QStringLiteral("再见"));
    EXPECT_EQ(composer->body(), "你好吗\n再见");
    EXPECT_GT(caret().y(), afterGreeting.y());  // on the second line
}

// A long message body scrolls as a desktop text box does: typing, Return,
// a composition, a paste and Backspace keep the caret, and so the input
// method's candidate list, inside the body; the wheel and a drag move the
// text, and typing brings the caret back into sight.
TEST_F(TextEntry, AMessageBodyScrollsToKeepTheCaretInSight) {
    auto* body = presentComposer();
    ASSERT_NE(body, nullptr);
    click(*body);
    const QRectF seen = inWindow(*body);
    const auto caretInSight = [&] { return seen.contains(caret()); };
    const auto numbered = [](int i) { return QStringLiteral("line %1 of the message").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 1; i <= 40; ++i) {
        if (i > 1) key(Qt::Key_Return);
        test::qtType(window_, numbered(i));
        ui_.settle();
        ASSERT_TRUE(caretInSight()) << "line " << i << ": caret at " << caret().y() << ", the body ends at " << seen.bottom();
    }
    EXPECT_TRUE(drawn("line 40 of the message"));
    EXPECT_FALSE(drawn("line 01 of the message"));  // scrolled out of the body

    // Composing at the end: the composing text and the caret are in sight.
    key(Qt::Key_Return);
    compose(QStringLiteral("ni hao ma ni hao ma ni hao ma ni hao ma"));
    EXPECT_TRUE(caretInSight());
    EXPECT_TRUE(drawn("ni hao ma"));
    commit(QStringLiteral("你好吗"));
    EXPECT_TRUE(caretInSight());

    // The wheel moves the text by its notches (40 points each), towards the
    // start, up to the first line.
    const std::optional<double> shown = drawnLineAt("line 28 of the message");
    ASSERT_TRUE(shown);
    test::qtWheel(window_, seen.center(), -2);
    ui_.settle();
    EXPECT_EQ(drawnLineAt("line 28 of the message"), std::optional<double>(*shown + 80));
    test::qtWheel(window_, seen.center(), -40);
    ui_.settle();
    const std::optional<double> first = drawnLineAt("line 01 of the message");
    ASSERT_TRUE(first);
    EXPECT_LT(*first, seen.top() + 30);
    EXPECT_FALSE(caretInSight());
    // The method is told where the caret went, even out of sight.
    EXPECT_GT(caret().top(), seen.bottom());

    // Typing brings the caret back into sight.
    test::qtType(window_, QStringLiteral("!"));
    ui_.settle();
    EXPECT_TRUE(caretInSight());
    EXPECT_FALSE(drawn("line 01 of the message"));

    // A drag moves the text with the pointer.
    const std::optional<double> before = drawnLineAt("line 28 of the message");
    ASSERT_TRUE(before);
    test::qtDragAcross(window_, {160, seen.top() + 40}, {160, seen.top() + 240});
    ui_.settle();
    EXPECT_EQ(drawnLineAt("line 28 of the message"), std::optional<double>(*before + 200));
    EXPECT_TRUE(body->isFirstResponder());

    // A paste of 500 characters, then Backspace over it and more.
    QGuiApplication::clipboard()->setText(QString(500, QLatin1Char('x')));
    key(Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    EXPECT_TRUE(caretInSight());
    EXPECT_TRUE(drawn("xxxxxxxxxx"));
    for (int i = 0; i < 700; ++i) key(Qt::Key_Backspace);
    EXPECT_TRUE(caretInSight());
    EXPECT_TRUE(drawn("line 3"));
    EXPECT_EQ(composer_->body().find('x'), std::string::npos);
}

// A composition belongs to the field it began in. When the editing moves
// without the window hearing of it (a reply, a timer), the method's commit
// goes into no other field; the next composition goes where editing is now.
TEST_F(TextEntry, ACompositionStaysWithTheFieldItBeganIn) {
    const struct {
        UIView* from;
        UIView* to;
    } cases[] = {
        {field_.get(), other_.get()},
        {notes_.get(), field_.get()},
        {field_.get(), notes_.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from->className()) + " to " + c.to->className());
        auto& from = dynamic_cast<UITextInput&>(*c.from);
        auto& to = dynamic_cast<UITextInput&>(*c.to);
        click(*c.from);
        const std::string fromText = from.text(), toText = to.text();
        compose(QStringLiteral("zhang"));
        ASSERT_EQ(from.markedText(), "zhang");
        // A reply takes the editing elsewhere.
        RunLoop::main().post([view = c.to] { view->becomeFirstResponder(); });
        ui_.settle();
        commit(QStringLiteral("张"));
        EXPECT_EQ(from.text(), fromText);
        EXPECT_EQ(to.text(), toText);
        EXPECT_FALSE(from.hasMarkedText());
        EXPECT_FALSE(to.hasMarkedText());
        EXPECT_FALSE(drawn("张"));

        compose(QStringLiteral("li"));
        EXPECT_EQ(to.markedText(), "li");
        commit(QStringLiteral("李"));
        EXPECT_EQ(to.text(), toText + "李");
        EXPECT_EQ(from.text(), fromText);
    }
}

// Ctrl+V and Shift+Insert paste the clipboard into what is edited, as typing
// it would: the field's rules see it, a one-line field joins the lines, and
// no line break presses Return.
TEST_F(TextEntry, TheClipboardPastesIntoTheFieldOrTextViewBeingEdited) {
    QClipboard& clipboard = *QGuiApplication::clipboard();
    const auto paste = [&](const QString& text, bool shiftInsert = false) {
        clipboard.setText(text);
        if (shiftInsert)
            key(Qt::Key_Insert, {}, Qt::ShiftModifier);
        else
            key(Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    };

    paste(QStringLiteral("13800138000"));  // nothing is edited: nothing takes it
    EXPECT_EQ(field_->text(), "");

    click(*field_);
    paste(QStringLiteral("\n张三\r\n\r\n13800138000\n"));
    EXPECT_EQ(field_->text(), "张三 13800138000");
    EXPECT_EQ(rules_.returns, 0);
    EXPECT_TRUE(field_->isEditing());
    EXPECT_EQ(changes_.size(), 1u);  // one change, as one paste

    // A field that takes so much takes what fits.
    click(*other_);
    key(Qt::Key_Escape);
    click(*field_);
    while (!field_->text().empty()) key(Qt::Key_Backspace);
    rules_.maxLength = 11;
    paste(QStringLiteral("13800138000 转 1234"), true);
    EXPECT_EQ(field_->text(), "13800138000");

    click(*notes_);
    paste(QStringLiteral("第一行\r\n第二行\t完"));
    EXPECT_EQ(notes_->text(), "第一行\n第二行 完");
    paste(QStringLiteral("。"), true);
    EXPECT_EQ(notes_->text(), "第一行\n第二行 完。");
}

// Backspace takes away one character as the reader sees it, in a field and
// in a text view alike.
TEST_F(TextEntry, BackspaceRemovesOneCharacterAsItIsSeen) {
    const struct {
        const char* name;
        std::string typed, left;
    } cases[] = {
        {"emoji", "Hi \U0001F600", "Hi "},
        {"letter with its accent", "cafe\u0301", "caf"},
        {"emoji with its skin tone", "ok\U0001F44D\U0001F3FD", "ok"},
        {"joined emoji", "\U0001F469\u200D\U0001F467", ""},
        {"flag", "\U0001F1E8\U0001F1F3", ""},
        {"Chinese", "张三", "张"},
    };
    for (UIView* view : {static_cast<UIView*>(field_.get()), static_cast<UIView*>(notes_.get())}) {
        auto& input = dynamic_cast<UITextInput&>(*view);
        for (const auto& c : cases) {
            click(*view);
            while (!input.text().empty()) key(Qt::Key_Backspace);
            commit(QString::fromStdString(c.typed));
            ASSERT_EQ(input.text(), c.typed) << c.name;
            key(Qt::Key_Backspace);
            EXPECT_EQ(input.text(), c.left) << c.name << " in the " << view->className();
        }
    }
}

}  // namespace
}  // namespace pv
