// A multi-line text view with a selection (UTF-16 range) and scrolling. Its
// content is its wrapped lines; while it is edited it scrolls the least
// that keeps the caret, and the text an input method is composing, in
// sight, as a desktop text box does.
#pragma once

#include <optional>

#include "ui/views/scroll_view.h"
#include "ui/views/text_field.h"
#include "ui/views/text_view_lines.h"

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
    void setFont(const UIFont& f);
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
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
    // Inside the view's margins, from the top of the content to the end of
    // its lines (or of the view, when they are fewer).
    CGRect textRect() const override;
    // The lines shown now, the composing text among them.
    const TextViewLines& lines() const;

    void layoutSubviews() override;

protected:
    void describe(Dictionary& out) const override;
    void textInputChanged() override;

private:
    void replaceRange(NSRange range, const std::string& replacement);
    // The lines changed: the content takes their height, and while the view
    // is edited the caret stays in sight.
    void linesChanged(bool followCaret);
    void updateContentSize();
    void scrollCaretToVisible();
    double textWidth() const;

    std::string text_;
    NSRange selection_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    bool editable_ = true;
    mutable std::optional<TextViewLines> lines_;
    mutable double linesWidth_ = 0;
};

}  // namespace pv
