/*
 * Builds the page's controls once, in the constructor, stacking them down a cursor y that starts
 * at the top margin. First comes a wrapped label for the body text, then a text field or button
 * for each form control in document order, then a button for each link. Finally the view's height
 * is set to the cursor. Fields are kept by control name so a submission can read what was typed.
 * Button presses and Return call submitTyped, and links call the follow callback.
 */
#include "http_ui/web_page_view.h"

#include <algorithm>

#include "ui/views/button.h"
#include "ui/views/label.h"

namespace pv {

namespace {

constexpr double kMargin = 10;
constexpr double kGap = 8;
constexpr double kControlHeight = 31;

}  // namespace

WebPageView::WebPageView(double width, const HtmlDocument& page, Submit submit, Follow follow)
    : UIView(CGRect{0, 0, width, 0}), submit_(std::move(submit)), follow_(std::move(follow)) {
    const double inner = width - 2 * kMargin;
    double y = kMargin;
    if (const std::string text = page.bodyInnerText(); !text.empty()) {
        auto label = std::make_shared<UILabel>(CGRect{kMargin, y, inner, 0});
        label->setText(text);
        label->setNumberOfLines(0);
        label->setLineBreakMode(UILineBreakMode::WordWrap);
        label->setBackgroundColor(UIColor::clearColor());
        // The height comes from sizeThatFits over the inner width with a 10000-point cap; the
        // inner width is 300 for a width of 320.
        label->setFrame({kMargin, y, inner, label->sizeThatFits({inner, 10000}).height});
        addSubview(label);
        y += label->frame().size.height + kGap;
    }
    const std::vector<HtmlDocument::FormControl> controls = page.formControls();
    for (const HtmlDocument::FormControl& control : controls) {
        if (control.kind == HtmlDocument::FormControl::Kind::Submit) {
            auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
            button->setFrame({kMargin, y, inner, kControlHeight + 6});
            button->setTitle(control.name, UIControlStateNormal);
            // Copied because control refers into a vector that dies when the constructor returns.
            const std::string caption = control.name;
            button->addTarget(UIControlEventTouchUpInside,
                              [this, caption](UIControl&, UIEvent*) { submitTyped(caption); });
            addSubview(button);
            y += kControlHeight + 6 + kGap;
            continue;
        }
        auto field = std::make_shared<UITextField>(CGRect{kMargin, y, inner, kControlHeight});
        field->setBorderStyle(UITextBorderStyle::RoundedRect);
        field->setText(control.value);
        field->setPlaceholder(control.name);
        field->setAccessibilityLabel(control.name);
        field->setSecureTextEntry(control.kind == HtmlDocument::FormControl::Kind::Password);
        field->setAutocorrectionType(UITextAutocorrectionType::No);
        field->setAutocapitalizationType(UITextAutocapitalizationType::None);
        // Return submits the field's form through its first button, as a browser does.
        const auto button = std::find_if(controls.begin(), controls.end(), [&](const HtmlDocument::FormControl& c) {
            return c.kind == HtmlDocument::FormControl::Kind::Submit && c.form == control.form;
        });
        if (button != controls.end())
            field->addTarget(UIControlEventEditingDidEndOnExit,
                             [this, caption = button->name](UIControl&, UIEvent*) { submitTyped(caption); });
        addSubview(field);
        fields_.emplace_back(control.name, field);
        y += kControlHeight + kGap;
    }
    for (const std::string& caption : page.linkCaptions()) {
        auto link = UIButton::buttonWithType(UIButtonType::Custom);
        link->setFrame({kMargin, y, inner, kControlHeight});
        link->setTitle(caption, UIControlStateNormal);
        link->setTitleColor(UIColor::blueColor(), UIControlStateNormal);
        link->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
        // The page, and this view with it, is replaced once the link's page loads.
        link->addTarget(UIControlEventTouchUpInside, [this, caption](UIControl&, UIEvent*) {
            if (follow_) follow_(caption);
        });
        addSubview(link);
        y += kControlHeight + kGap;
    }
    // y still carries the last gap. An empty page gives a height of 10; a single field gives 10 +
    // 31 + 8 = 49.
    setFrame({0, 0, width, y});
}

void WebPageView::submitTyped(const std::string& control) const {
    HtmlDocument::FieldValues typed;
    // Every field of the page is sent, whatever its form, with its current text under its control
    // name.
    for (const auto& [name, field] : fields_) typed.emplace_back(name, field->text());
    // The page, and this view with it, is replaced once the form's answer loads.
    if (submit_) submit_(control, typed);
}

}  // namespace pv
