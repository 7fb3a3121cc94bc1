// The lines a text view shows: its text with the text an input method is
// composing standing at the caret, wrapped by words within the text's
// width, and where an offset of that text falls among them. The view
// scrolls by these lines and the window draws them, so that both agree on
// where the caret and the composing text stand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/graphics/font.h"

namespace pv {

class TextViewLines {
public:
    // The caret and the composing text's caret are UTF-16 offsets, into the
    // text and into the composing text.
    TextViewLines(const std::string& text, std::size_t caret, const std::string& composing, std::size_t composingCaret,
                  const UIFont& font, double width);

    const std::vector<std::string>& lines() const { return lines_; }
    // UTF-16 offsets into what is shown (the text, the composing text in it):
    // the composing text's span (empty when there is none) and the caret.
    std::size_t composingStart() const { return composingStart_; }
    std::size_t composingEnd() const { return composingEnd_; }
    std::size_t caret() const { return caret_; }

    // Where an offset of what is shown stands: its line, and what of that
    // line stands before it. Wrapping drops the blanks at a line's end; an
    // offset among them stays on that line.
    struct Position {
        std::size_t line = 0;
        std::string before;
    };
    Position positionOf(std::size_t offset) const;

private:
    std::u16string shown_;
    std::u32string all_;                 // what is shown, as code points
    std::vector<std::u32string> split_;  // the lines, as code points
    std::vector<std::string> lines_;
    std::size_t composingStart_ = 0, composingEnd_ = 0, caret_ = 0;
};

}  // namespace pv
