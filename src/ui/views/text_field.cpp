/*
 * Implements a single-line field's editing. Becoming first responder asks the delegate, posts the
 * keyboard-shown notifications and sends EditingDidBegin; resigning does the reverse and drops any
 * marked text. Every text change goes through replaceRange, which counts in UTF-16 units, clamps
 * the range, lets the delegate veto and sends EditingChanged. Because selectedRange is always an
 * empty range at the end, typing and Backspace both act on the end of the text. A single
 * process-wide flag keeps the show and hide notifications from repeating.
 */
#include "ui/views/text_field.h"

#include "core/notification_center.h"
#include "core/text.h"
#include "ui/services/screen.h"

namespace pv {

namespace {
// Shared by every field in the process.
bool keyboardUp = false;

Value keyboardInfo() {
    // The flag is flipped before this is called, so when showing, begin is the hidden frame and
    // end is the shown one, and the reverse when hiding.
    CGRect shown(0, kScreenHeight - kKeyboardHeight, kScreenWidth, kKeyboardHeight);
    CGRect hidden(0, kScreenHeight, kScreenWidth, kKeyboardHeight);
    return Dictionary{{UIKeyboardFrameBeginUserInfoKey, toValue(keyboardUp ? hidden : shown)},
                      {UIKeyboardFrameEndUserInfoKey, toValue(keyboardUp ? shown : hidden)},
                      {UIKeyboardBoundsUserInfoKey, toValue(CGRect(0, 0, kScreenWidth, kKeyboardHeight))},
                      {UIKeyboardAnimationDurationUserInfoKey, 0.3}};
}
}  // namespace

bool isKeyboardVisible() { return keyboardUp; }

void postKeyboardShown() {
    // A second call while the keyboard is up posts nothing.
    if (keyboardUp) return;
    keyboardUp = true;
    auto& nc = NotificationCenter::defaultCenter();
    nc.post(UIKeyboardWillShowNotification, nullptr, keyboardInfo());
    nc.post(UIKeyboardDidShowNotification, nullptr, keyboardInfo());
}

void postKeyboardHidden() {
    if (!keyboardUp) return;
    keyboardUp = false;
    auto& nc = NotificationCenter::defaultCenter();
    nc.post(UIKeyboardWillHideNotification, nullptr, keyboardInfo());
    nc.post(UIKeyboardDidHideNotification, nullptr, keyboardInfo());
}

UITextField::UITextField(const CGRect& frame) : UIControl(frame) {}

void UITextField::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

CGRect UITextField::textRect() const {
    // Unless there is no border, 7 points come off each side, so a 100-wide field draws text in 86
    // points.
    const double inset = border_ == UITextBorderStyle::None ? 0 : 7;
    return CGRectInset(bounds(), inset, 0);
}

double UITextField::displayedFontSize() const {
    // The size shrinks only when adjusting is on and there is text. It is fitted to the text
    // rect's width and floored at minimumFontSize_.
    if (!adjusts_ || text_.empty()) return font_.pointSize();
    return fittingFontSize(text_, font_, textRect().width(), minimumFontSize_);
}

bool UITextField::becomeFirstResponder() {
    // Already editing counts as success, without asking the delegate again or posting again.
    if (editing_) return true;
    if (!isEnabled()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    // The delegate is asked before the responder chain, and editing starts only once both agree.
    if (!UIResponder::becomeFirstResponder()) return false;
    editing_ = true;
    setNeedsDisplay();
    postKeyboardShown();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    // A field not being edited just defers to the base, with no delegate call.
    if (!editing_) return UIResponder::resignFirstResponder();
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    // Once the delegate agrees, editing ends whatever the base returns.
    UIResponder::resignFirstResponder();
    editing_ = false;
    // A composition left unfinished goes with the editing.
    unmarkText();
    setNeedsDisplay();
    postKeyboardHidden();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

bool UITextField::replaceRange(NSRange range, const std::string& replacement) {
    std::u16string u = text::utf8ToUtf16(text_);
    if (range.location > u.size()) range.location = u.size();
    // Clamping happens before the delegate sees the range. With "abc" (3 units), {5, 2} becomes
    // {3, 0} and {1, 5} becomes {1, 2}.
    if (range.location + range.length > u.size()) range.length = u.size() - range.location;
    if (delegate_ && !delegate_->shouldChangeCharactersInRange(*this, range, replacement)) return false;
    u.replace(range.location, range.length, text::utf8ToUtf16(replacement));
    text_ = text::utf16ToUtf8(u);
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

// The location is the UTF-16 length, so the caret is always at the end with nothing selected.
NSRange UITextField::selectedRange() const { return {text::utf8ToUtf16(text_).size(), 0}; }

bool UITextField::insertText(const std::string& t) {
    if (t.empty()) return true;
    // The whole string is offered first. If that is refused and it has two or more characters,
    // each character is tried in turn.
    if (replaceRange(selectedRange(), t)) return true;
    const std::vector<std::string> characters = text::characters(t);
    if (characters.size() < 2) return false;
    bool all = true;
    // replaceRange is evaluated first so every character is still tried after a refusal. Accepted
    // characters stay even when the result is false.
    for (const std::string& one : characters) all = replaceRange(selectedRange(), one) && all;
    return all;
}

void UITextField::deleteBackward() {
    const std::u16string u = text::utf8ToUtf16(text_);
    if (u.empty()) return;
    // Starting from the last user-perceived character removes a surrogate pair or an accented
    // letter as one unit.
    const std::size_t start = text::characterStartBefore(u, u.size());
    replaceRange({start, u.size() - start}, "");
}

void UITextField::pressReturn() {
    // With no delegate the action is always sent.
    if (!delegate_ || delegate_->textFieldShouldReturn(*this)) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

void UITextField::touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) {
    UIControl::touchesEnded(touches, event);
    // Only the first touch decides whether a tap inside starts editing.
    if (!touches.empty() && isTapInside(*touches.front())) becomeFirstResponder();
}

void UITextField::describe(Dictionary& d) const {
    UIControl::describe(d);
    // Secure text is shown as one '*' per UTF-16 unit, so the text itself is not written.
    d.set("text", secure_ ? std::string(text::utf8ToUtf16(text_).size(), '*') : text_);
    if (!placeholder_.empty()) d.set("placeholder", placeholder_);
    d.set("font", font_.toValue());
    if (adjusts_) d.set("displayedFontSize", displayedFontSize());
    d.set("textColor", textColor_.toValue());
    if (alignment_ != UITextAlignment::Left) d.set("alignment", static_cast<int>(alignment_));
    if (secure_) d.set("secure", true);
    d.set("keyboardType", static_cast<int>(keyboard_));
    if (returnKey_ != UIReturnKeyType::Default) d.set("returnKeyType", static_cast<int>(returnKey_));
    if (editing_) d.set("editing", true);
    // Marked text is reported separately because it is not part of text_.
    if (hasMarkedText()) d.set("markedText", markedText());
}

}  // namespace pv
