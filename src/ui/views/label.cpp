/*
 * Lays out and measures the label's text with the shared text-measure functions. The font shrinks
 * only for a single line with adjustsFontSizeToFitWidth set and non-empty text. Multi-line text is
 * wrapped to the bounds width and cut to numberOfLines, where 0 means no limit. describe dumps the
 * wrapped lines only when numberOfLines is not 1.
 */
#include "ui/views/label.h"

#include <algorithm>
#include <cmath>

namespace pv {

UILabel::UILabel(const CGRect& frame) : UIView(frame) {
    // A new label gets a white background and ignores touches.
    setBackgroundColor(UIColor::whiteColor());
    setUserInteractionEnabled(false);
}

void UILabel::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

void UILabel::setFont(const UIFont& f) {
    font_ = f;
    setNeedsDisplay();
}

double UILabel::displayedFontSize() const {
    // Shrinking applies only to one non-empty line with adjusting on; every other case uses the
    // font's own size.
    if (!adjusts_ || lines_ != 1 || text_.empty()) return font_.pointSize();
    return fittingFontSize(text_, font_, bounds().width(), minimumFontSize_);
}

std::vector<std::string> UILabel::displayedLines() const {
    if (text_.empty()) return {};
    UIFont f = font_.fontWithSize(displayedFontSize());
    // A single line is returned whole. Truncation and shrinking are left to the displayed font
    // size and the renderer.
    if (lines_ == 1) return {text_};
    // Every mode except CharacterWrap wraps by word, including the truncation modes.
    auto all = wrapText(text_, f, bounds().width(), lineBreak_ == UILineBreakMode::CharacterWrap
                                                        ? UILineBreakMode::CharacterWrap
                                                        : UILineBreakMode::WordWrap);
    // Zero or a negative count leaves every wrapped line. Example: 5 wrapped lines with
    // numberOfLines 3 keep the first 3.
    if (lines_ > 0 && all.size() > static_cast<std::size_t>(lines_)) all.resize(lines_);
    return all;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (text_.empty()) return {0, 0};
    if (lines_ == 1) return sizeWithFont(text_, font_);
    // A width of 0 or less means unbounded, using 1e9. Height is the line count times the line
    // height, or 0 when unlimited.
    double width = size.width > 0 ? size.width : 1e9;
    double height = lines_ > 0 ? lines_ * font_.lineHeight() : 0;
    return sizeWithFont(text_, font_, {width, height}, UILineBreakMode::WordWrap);
}

void UILabel::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("text", text_);
    d.set("font", font_.toValue());
    // Written only when adjusting is on, so the dump shows the shrunk size next to the font.
    if (adjusts_) d.set("displayedFontSize", displayedFontSize());
    d.set("textColor", textColor_.toValue());
    if (alignment_ != UITextAlignment::Left) d.set("alignment", static_cast<int>(alignment_));
    if (lines_ != 1) {
        d.set("numberOfLines", lines_);
        Array lines;
        for (auto& l : displayedLines()) lines.push_back(l);
        d.set("lines", lines);
    }
    if (highlighted_) d.set("highlighted", true);
    if (!enabled_) d.set("enabled", false);
}

}  // namespace pv
