// What the two sign-up screens share: a prompt, one text field and one
// button on a plain view, and the progress overlay over the navigation stack.
#pragma once

#include <memory>
#include <string>

#include "ui/controllers/view_controller.h"
#include "ui/views/button.h"
#include "ui/views/text_field.h"

namespace pv {

struct SignUpForm {
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UIButton> button;
};

// Makes the controller's view: prompt, field (accessibility label = the
// prompt) and button.
SignUpForm buildSignUpForm(UIViewController& controller, const std::string& prompt, const std::string& placeholder,
                           UIKeyboardType keyboard, const std::string& buttonTitle);
// The button's background: "startbtn.png" stretchable with caps 8 and 8.
void styleSignUpButton(UIButton& button);

// What the sign-up screens' overlay covers: their navigation stack's view
// (the window's root while signing up), else their own.
UIView* signUpOverlayHost(UIViewController& controller);

}  // namespace pv
