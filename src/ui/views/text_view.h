// A multi-line text view with a selection (UTF-16 range) and scrolling.
#pragma once

#include "ui/views/scroll_view.h"
#include "ui/views/text_field.h"

namespace pv {

class UITextView : public UIScrollView {
public:
    explicit UITextView(const CGRect& frame = {});
    std::string className() const override { return "UITextView"; }
    const std::string& text() const { return text_; }
    void setText(std::string t);
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange r);
    const UIFont& font() const { return font_; }
    void setFont(const UIFont& f) { font_ = f; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool canBecomeFirstResponder() const override { return editable_; }
    // A tap on an editable view starts editing it, as on a field.
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;

protected:
    void describe(Dictionary& out) const override;

private:
    std::string text_;
    NSRange selection_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    bool editable_ = true;
};

}  // namespace pv
