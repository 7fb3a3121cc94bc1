// A one-line text field: text and placeholder, the keyboard it asks for, a
// delegate asked before editing, changes and returns, first-responder
// status with the keyboard's show and hide notifications.
#pragma once

#include "ui/graphics/text_measure.h"
#include "ui/views/control.h"
#include "ui/views/text_input.h"

namespace pv {

class UITextField;

enum class UIReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class UITextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class UITextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) {}
    virtual bool shouldChangeCharactersInRange(UITextField&, NSRange, const std::string& /*replacement*/) { return true; }
    virtual bool textFieldShouldClear(UITextField&) { return true; }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

// The keyboard's notifications and their user-info keys; the height of the
// keyboard is 216 points.
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardBoundsUserInfoKey = "UIKeyboardBoundsUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr double kKeyboardHeight = 216;

// Whether the keyboard is up (one for the process).
bool isKeyboardVisible();

class UITextField : public UIControl, public UITextInput {
public:
    explicit UITextField(const CGRect& frame = {});
    std::string className() const override { return "UITextField"; }

    const std::string& text() const override { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); setNeedsDisplay(); }
    const UIFont& font() const { return font_; }
    void setFont(const UIFont& f) { font_ = f; setNeedsDisplay(); }
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(const UIColor& c) { textColor_ = c; setNeedsDisplay(); }
    UITextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(UITextAlignment a) { alignment_ = a; }
    UITextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(UITextBorderStyle b) { border_ = b; setNeedsDisplay(); }
    UITextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(UITextFieldViewMode m) { clearMode_ = m; }
    bool isSecureTextEntry() const override { return secure_; }
    void setSecureTextEntry(bool s) { secure_ = s; }
    UIKeyboardType keyboardType() const override { return keyboard_; }
    void setKeyboardType(UIKeyboardType k) { keyboard_ = k; }
    UIReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(UIReturnKeyType r) { returnKey_ = r; }
    UITextAutocorrectionType autocorrectionType() const override { return autocorrection_; }
    void setAutocorrectionType(UITextAutocorrectionType a) { autocorrection_ = a; }
    UITextAutocapitalizationType autocapitalizationType() const override { return autocapitalization_; }
    void setAutocapitalizationType(UITextAutocapitalizationType a) { autocapitalization_ = a; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }
    // The area the text is drawn in (inside the border), and the point size
    // it is shown in there (smaller than the font's when it shrinks to fit).
    CGRect textRect() const override;
    double displayedFontSize() const;
    UITextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(UITextFieldDelegate* d) { delegate_ = d; }
    bool isEditing() const { return editing_; }
    bool isTakingText() const override { return editing_; }
    bool isMultiLine() const override { return false; }
    // Typing goes to the end: the caret stays there.
    NSRange selectedRange() const override;

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Typing at the end of the text (the caret stays at the end): the text
    // is offered to the delegate whole, as a paste or an input method's
    // commit is; one it refuses whole goes in a character at a time, as
    // typing it would, so a field that limits its length takes what fits.
    bool insertText(const std::string& text) override;
    // Replaces the range when shouldChangeCharactersInRange agrees.
    bool replaceRange(NSRange range, const std::string& replacement);
    void deleteBackward() override;
    // The return key: asks the delegate; the control sends
    // EditingDidEndOnExit when it agrees.
    void pressReturn() override;

    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;

protected:
    void describe(Dictionary& out) const override;
    void textInputChanged() override { setNeedsDisplay(); }

private:
    std::string text_, placeholder_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    UIColor textColor_ = UIColor::blackColor();
    UITextAlignment alignment_ = UITextAlignment::Left;
    UITextBorderStyle border_ = UITextBorderStyle::None;
    UITextFieldViewMode clearMode_ = UITextFieldViewMode::Never;
    bool secure_ = false;
    UIKeyboardType keyboard_ = UIKeyboardType::Default;
    UIReturnKeyType returnKey_ = UIReturnKeyType::Default;
    UITextAutocorrectionType autocorrection_ = UITextAutocorrectionType::Default;
    UITextAutocapitalizationType autocapitalization_ = UITextAutocapitalizationType::Sentences;
    bool adjusts_ = false;
    double minimumFontSize_ = 0;
    UITextFieldDelegate* delegate_ = nullptr;
    bool editing_ = false;
};

// The keyboard's side: posted when a text input becomes or stops being the
// first responder.
void postKeyboardShown();
void postKeyboardHidden();

}  // namespace pv
