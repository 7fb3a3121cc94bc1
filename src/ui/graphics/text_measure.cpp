/*
 * Measures and wraps UTF-8 text by summing per-character font advances. Text is decoded to code
 * points and split into paragraphs at line feeds, and each paragraph is wrapped greedily. The
 * constrained size takes the widest of the lines that fit the height.
 */
#include "ui/graphics/text_measure.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace pv {

namespace {

std::u32string decode(std::string_view utf8) {
    std::u16string u16 = text::utf8ToUtf16(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < u16.size(); ++i) {
        char32_t c = u16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size()) {
            // Joins a surrogate pair into one code point. For example, D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the very end is kept as it is.
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[++i] - 0xDC00);
        }
        out.push_back(c);
    }
    return out;
}

std::string encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) text::appendUtf8(out, c);
    return out;
}

double width32(const std::u32string& s, const UIFont& font) {
    double w = 0;
    for (char32_t c : s) w += font.advance(c);
    return w;
}

// Spaces, tabs and every code point from U+2E80 up allow a break after them, so ideographic text
// can break between any two characters.
bool isBreakableAfter(char32_t c) { return c == ' ' || c == '\t' || c >= 0x2E80; }

void trimRight(std::u32string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// Greedy wrapping of one paragraph.
void wrapParagraph(const std::u32string& para, const UIFont& font, double width, UILineBreakMode mode,
                   std::vector<std::string>& lines) {
    // An empty paragraph still yields one empty line, so blank lines between line feeds count
    // toward the height.
    if (para.empty()) {
        lines.emplace_back();
        return;
    }
    std::u32string line;
    double lineWidth = 0;
    std::size_t lastBreak = std::u32string::npos;  // index in line after which we may break
    for (char32_t c : para) {
        double adv = font.advance(c);
        // A space never triggers the break, so it hangs at the line end and is trimmed. A line's
        // first character is always kept, even when it is wider than the width. For example, with
        // width 50, 10 per character and "ab cdef", "e" overflows at 60 and the text after the
        // space moves on, giving "ab" and "cdef".
        if (!line.empty() && lineWidth + adv > width + 1e-9 && c != ' ') {
            std::u32string rest;
            if (mode == UILineBreakMode::WordWrap && lastBreak != std::u32string::npos && lastBreak + 1 < line.size() + 1) {
                rest = line.substr(lastBreak + 1);
                line.resize(lastBreak + 1);
            }
            trimRight(line);
            lines.push_back(encode(line));
            line = rest;
            lineWidth = width32(line, font);
            lastBreak = std::u32string::npos;
            for (std::size_t i = 0; i < line.size(); ++i)
                if (isBreakableAfter(line[i])) lastBreak = i;
        }
        line.push_back(c);
        lineWidth += adv;
        if (isBreakableAfter(c)) lastBreak = line.size() - 1;
    }
    trimRight(line);
    lines.push_back(encode(line));
}

}  // namespace

double textWidth(std::string_view utf8, const UIFont& font) {
    double w = 0;
    for (char32_t c : decode(utf8))
        if (c != '\n' && c != '\r') w += font.advance(c);
    return w;
}

double fittingFontSize(std::string_view utf8, const UIFont& font, double width, double minimumSize) {
    double size = font.pointSize();
    const double floor = std::max(minimumSize, 1.0);
    while (size > floor && textWidth(utf8, font.fontWithSize(size)) > width) size = std::max(floor, size - 1);
    return size;
}

CGSize sizeWithFont(std::string_view utf8, const UIFont& font) {
    if (utf8.empty()) return {0, 0};
    // The epsilon keeps a float-summed width such as 100.0000000001 at 100 instead of 101.
    return {std::ceil(textWidth(utf8, font) - 1e-9), font.lineHeight()};
}

std::vector<std::string> wrapText(std::string_view utf8, const UIFont& font, double width, UILineBreakMode mode) {
    std::vector<std::string> lines;
    std::u32string all = decode(utf8), para;
    for (char32_t c : all) {
        if (c == '\n') {
            wrapParagraph(para, font, width, mode, lines);
            para.clear();
        } else if (c != '\r') {
            para.push_back(c);
        }
    }
    // The last paragraph is always wrapped, so text ending in a line feed gets a trailing empty
    // line, and empty text gives one empty line.
    wrapParagraph(para, font, width, mode, lines);
    return lines;
}

CGSize sizeWithFont(std::string_view utf8, const UIFont& font, CGSize constraint, UILineBreakMode mode) {
    if (utf8.empty()) return {0, 0};
    bool wraps = mode == UILineBreakMode::WordWrap || mode == UILineBreakMode::CharacterWrap;
    std::vector<std::string> lines;
    if (wraps) {
        lines = wrapText(utf8, font, constraint.width, mode);
    } else {
        lines.emplace_back(utf8);
    }
    double lh = font.lineHeight();
    std::size_t fit = lines.size();
    // At least one line is kept even when the height is below one line. For example, height 50
    // with line height 20 keeps floor(2.5) = 2 lines.
    if (constraint.height > 0) fit = std::min(fit, static_cast<std::size_t>(std::max(1.0, std::floor(constraint.height / lh))));
    double w = 0;
    for (std::size_t i = 0; i < fit; ++i) w = std::max(w, textWidth(lines[i], font));
    // A positive constraint width caps the rounded width; 0 leaves it uncapped.
    w = std::min(std::ceil(w - 1e-9), constraint.width > 0 ? constraint.width : w);
    return {w, lh * fit};
}

}  // namespace pv
