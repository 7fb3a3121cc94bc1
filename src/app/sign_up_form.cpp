/*
 * Builds the view shared by the sign-up screens: a prompt label, a text field and a button stacked
 * at fixed frames on a background the size of the screen. It also styles the button and picks the
 * view the progress overlay should cover.
 */
#include "app/sign_up_form.h"

#include "ui/controllers/navigation_controller.h"
#include "ui/services/screen.h"
#include "ui/views/label.h"

namespace pv {

SignUpForm buildSignUpForm(UIViewController& controller, const std::string& prompt, const std::string& placeholder,
                           UIKeyboardType keyboard, const std::string& buttonTitle) {
    auto root = makeView<UIView>(UIScreen::mainScreen().applicationFrame());
    root->setBackgroundColor(UIColor::groupTableViewBackgroundColor());
    // All three views sit at x 20 with a width of 280. The label ends at y 54, the field runs from
    // 64 to 100, and the button starts 20 points lower at 120.
    auto label = makeView<UILabel>(CGRect{20, 30, 280, 24});
    label->setText(prompt);
    label->setBackgroundColor(UIColor::clearColor());
    SignUpForm form;
    form.field = makeView<UITextField>(CGRect{20, 64, 280, 36});
    form.field->setBorderStyle(UITextBorderStyle::RoundedRect);
    form.field->setPlaceholder(placeholder);
    form.field->setKeyboardType(keyboard);
    form.field->setFont(UIFont::systemFontOfSize(20));
    form.field->setAccessibilityLabel(prompt);
    form.button = makeView<UIButton>(CGRect{20, 120, 280, 44});
    form.button->setTitle(buttonTitle, UIControlStateNormal);
    form.button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    root->addSubview(label);
    root->addSubview(form.field);
    root->addSubview(form.button);
    // Replaces the controller's view, so this belongs in loadView; the returned pointers are the
    // only handles to the field and the button.
    controller.setView(root);
    return form;
}

void styleSignUpButton(UIButton& button) {
    // If the image cannot be loaded, the button keeps its default background.
    if (const UIImagePtr image = UIImage::imageNamed("startbtn.png"))
        button.setBackgroundImage(image->stretchableImageWithLeftCapWidth(8, 8), UIControlStateNormal);
}

UIView* signUpOverlayHost(UIViewController& controller) {
    // Falls back to the controller's own view when it is not inside a navigation controller.
    return controller.navigationController() ? controller.navigationController()->view().get()
                                             : controller.view().get();
}

}  // namespace pv
