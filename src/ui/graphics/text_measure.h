// Text measurement with the fixed font metrics: single lines, and text
// wrapped by words (or characters) within a width, as labels, table cells
// and drawn texts lay it out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/graphics/font.h"
#include "ui/graphics/geometry.h"

namespace pv {

enum class UILineBreakMode { WordWrap = 0, CharacterWrap, Clip, HeadTruncation, TailTruncation, MiddleTruncation };

// Width of the text on one line (line breaks ignored), unrounded.
double textWidth(std::string_view utf8, const UIFont& font);

// The platform's sizeWithFont: one line, width and height rounded up.
CGSize sizeWithFont(std::string_view utf8, const UIFont& font);

// The size a one-line text that shrinks to fit is shown in: the font's own
// when it fits the width, else the largest whole size that fits, not below
// the minimum (nor 1).
double fittingFontSize(std::string_view utf8, const UIFont& font, double width, double minimumSize);

// The lines of the text wrapped within the width; explicit line breaks
// always break.
std::vector<std::string> wrapText(std::string_view utf8, const UIFont& font, double width,
                                  UILineBreakMode mode = UILineBreakMode::WordWrap);

// sizeWithFont:constrainedToSize:lineBreakMode: the wrapped text's size,
// limited to the lines that fit in the height; rounded up.
CGSize sizeWithFont(std::string_view utf8, const UIFont& font, CGSize constraint,
                    UILineBreakMode mode = UILineBreakMode::WordWrap);

}  // namespace pv
