// A label: one or more lines of text in a font and colour, measured with the
// fixed font metrics (font shrinking to fit included).
#pragma once

#include "ui/graphics/text_measure.h"
#include "ui/views/view.h"

namespace pv {

// Stored and returned by the label; nothing in label.cpp reads it.
enum class UIBaselineAdjustment { AlignBaselines = 0, AlignCenters, None };

// Text view whose measured lines and font size are reported in the dump.
class UILabel : public UIView {
public:
    explicit UILabel(const CGRect& frame = {});
    std::string className() const override { return "UILabel"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const UIFont& font() const { return font_; }
    void setFont(const UIFont& f);
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(const UIColor& c) { textColor_ = c; setNeedsDisplay(); }
    const std::optional<UIColor>& highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(std::optional<UIColor> c) { highlightedColor_ = std::move(c); setNeedsDisplay(); }
    std::optional<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<UIColor> c) { shadowColor_ = std::move(c); setNeedsDisplay(); }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize s) { shadowOffset_ = s; }
    UITextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(UITextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    UILineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(UILineBreakMode m) { lineBreak_ = m; setNeedsDisplay(); }
    int numberOfLines() const { return lines_; }
    // 1 keeps one unwrapped line, 0 wraps with no line limit, and n > 1 cuts the wrapped lines to
    // n.
    void setNumberOfLines(int n) { lines_ = n; setNeedsDisplay(); }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    // Affects displayedFontSize only when numberOfLines is 1 and the text is non-empty.
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    double minimumFontSize() const { return minimumFontSize_; }
    // Lower bound passed to fittingFontSize when the text shrinks to the bounds width.
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }
    UIBaselineAdjustment baselineAdjustment() const { return baseline_; }
    void setBaselineAdjustment(UIBaselineAdjustment b) { baseline_ = b; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); }

    // The point size the text is shown in (smaller than the font's when it
    // shrinks to fit one line).
    double displayedFontSize() const;
    // The lines as shown in the current width.
    std::vector<std::string> displayedLines() const;
    // Measures one line unwrapped; with several lines, word-wraps to the given width.
    CGSize sizeThatFits(CGSize size) const override;

protected:
    void describe(Dictionary& out) const override;

private:
    std::string text_;
    // UIButton replaces this default with bold 15 on its own title label.
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::blackColor();
    std::optional<UIColor> highlightedColor_;
    std::optional<UIColor> shadowColor_;
    CGSize shadowOffset_{0, -1};
    UITextAlignment alignment_ = UITextAlignment::Left;
    // For wrapping, only CharacterWrap differs from the rest; every other mode wraps by word.
    UILineBreakMode lineBreak_ = UILineBreakMode::TailTruncation;
    // 1 means one line, unwrapped.
    int lines_ = 1;
    bool adjusts_ = false;
    // 0 puts no floor on shrinking beyond what fittingFontSize itself applies.
    double minimumFontSize_ = 0;
    UIBaselineAdjustment baseline_ = UIBaselineAdjustment::AlignBaselines;
    bool highlighted_ = false;
    bool enabled_ = true;
};

}  // namespace pv
