/*
 * Builds what a text view shows: the committed text with the composing text spliced in at the
 * caret, wrapped by wrapText. The whole shown text and each wrapped line are also kept as code
 * points, so positionOf can map a UTF-16 offset to a line by walking the line lengths through the
 * full text.
 */
#include "ui/views/text_view_lines.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"
#include "ui/graphics/text_measure.h"

namespace pv {

namespace {

std::u32string codePointsOf(std::u16string_view u) {
    std::u32string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        // A valid surrogate pair becomes one code point; a lone surrogate is kept as it is.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        if (c != '\r') out.push_back(c);  // wrapping passes over it
    }
    return out;
}

std::string utf8Of(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) text::appendUtf8(out, c);
    return out;
}

bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

}  // namespace

TextViewLines::TextViewLines(const std::string& text, std::size_t caret, const std::string& composing,
                             std::size_t composingCaret, const UIFont& font, double width) {
    const std::u16string committed = text::utf8ToUtf16(text);
    const std::u16string marked = text::utf8ToUtf16(composing);
    // With no composing text, start and end are equal and the caret stays at the text caret.
    const std::size_t at = std::min(caret, committed.size());
    shown_ = committed.substr(0, at) + marked + committed.substr(at);
    composingStart_ = at;
    composingEnd_ = at + marked.size();
    // The composing caret is clamped into the composing text.
    caret_ = at + std::min(composingCaret, marked.size());
    lines_ = wrapText(text::utf16ToUtf8(shown_), font, width);
    all_ = codePointsOf(shown_);
    for (const std::string& line : lines_) split_.push_back(codePointsOf(text::utf8ToUtf16(line)));
}

TextViewLines::Position TextViewLines::positionOf(std::size_t offset) const {
    // Counts code points before the offset, so an offset just past a surrogate pair counts 1.
    const std::size_t at = codePointsOf(std::u16string_view(shown_).substr(0, std::min(offset, shown_.size()))).size();
    std::size_t start = 0;
    for (std::size_t j = 0; j < split_.size(); ++j) {
        // A line's end in the full text is its code point count past its start, extended over the
        // blanks that wrapping dropped.
        std::size_t end = std::min(all_.size(), start + split_[j].size());
        while (end < all_.size() && isBlank(all_[end])) ++end;
        const bool paragraphEnds = end >= all_.size() || all_[end] == '\n';
        if (at < end || (at == end && (paragraphEnds || j + 1 == split_.size())))
            return {j, utf8Of(std::u32string_view(all_).substr(start, std::max(at, start) - start))};
        // A newline ends a paragraph and belongs to no line, so it is skipped.
        start = paragraphEnds ? end + 1 : end;
    }
    // An offset past every line falls on the last line, with an empty before.
    return {split_.empty() ? 0 : split_.size() - 1, {}};
}

}  // namespace pv
