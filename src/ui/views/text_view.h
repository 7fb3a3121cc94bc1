// A multi-line text view with a selection (UTF-16 range) and scrolling.
#pragma once

#include "ui/views/scroll_view.h"
#include "ui/views/text_field.h"

namespace pv {

class UITextView : public UIScrollView, public UITextInput {
public:
    explicit UITextView(const CGRect& frame = {});
    std::string className() const override { return "UITextView"; }
    const std::string& text() const override { return text_; }
    void setText(std::string t);
    NSRange selectedRange() const override { return selection_; }
    void setSelectedRange(NSRange r);
    const UIFont& font() const { return font_; }
    void setFont(const UIFont& f) { font_ = f; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool canBecomeFirstResponder() const override { return editable_; }
    bool resignFirstResponder() override;
    // A tap on an editable view starts editing it, as on a field.
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;

    bool isTakingText() const override { return editable_ && isFirstResponder(); }
    bool isMultiLine() const override { return true; }
    // Replaces the selection; the caret follows what went in.
    bool insertText(const std::string& text) override;
    void deleteBackward() override;
    // Return starts a new line.
    void pressReturn() override { insertText("\n"); }
    // Inside the view's margins.
    CGRect textRect() const override;

protected:
    void describe(Dictionary& out) const override;
    void textInputChanged() override { setNeedsDisplay(); }

private:
    void replaceRange(NSRange range, const std::string& replacement);

    std::string text_;
    NSRange selection_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    bool editable_ = true;
};

}  // namespace pv
