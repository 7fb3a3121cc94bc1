/*
 * Computes text metrics from fixed tables. Each printable ASCII character has a per-mille advance
 * in a regular and a bold table, chosen by whether the font name contains "Bold". Other code
 * points fall into a few fixed classes. The advance scales the per-mille figure by the point size,
 * so measurements don't depend on the machine.
 */
#include "ui/graphics/font.h"

#include <cmath>

namespace pv {

namespace {

// Advance widths of the printable ASCII characters 32..126, per mille.
constexpr short kRegular[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space../
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,                                // 0..9
    278, 278, 584, 584, 584, 556, 1015,                                              // :..@
    667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667,  // A..P
    778, 722, 667, 611, 722, 667, 944, 667, 667, 611,                                // Q..Z
    278, 278, 278, 469, 556, 333,                                                    // [..`
    556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556,  // a..p
    556, 333, 500, 278, 556, 500, 722, 500, 500, 500,                                // q..z
    334, 260, 334, 584};
constexpr short kBold[95] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    333, 333, 584, 584, 584, 611, 975,
    722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667,
    778, 722, 667, 611, 722, 667, 944, 667, 667, 611,
    333, 278, 333, 584, 556, 333,
    556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611,
    611, 389, 556, 333, 611, 556, 778, 556, 556, 500,
    389, 280, 389, 584};

// Code point ranges that are given a full em (1000 per mille) of advance.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

// Any name containing "Bold" counts, e.g. "Helvetica-Bold"; the size plays no part.
bool UIFont::isBold() const { return name_.find("Bold") != std::string::npos; }

// Rounded up to whole points: 17 points gives ceil(20.4) = 21.
double UIFont::lineHeight() const { return std::ceil(1.2 * size_); }

double UIFont::advance(char32_t c) const {
    int perMille;
    if (c >= 32 && c <= 126) {
        perMille = (isBold() ? kBold : kRegular)[c - 32];
    } else if (c == '\t') {
        // A tab is four regular spaces, 4 × 278 = 1112 per mille, whatever the weight.
        perMille = 4 * kRegular[0];
    } else if (c < 32 || c == 0x200B) {
        perMille = 0;
    } else if (isWide(c)) {
        perMille = 1000;
    } else if (c == 0x2026) {
        perMille = 1000;
    } else {
        // Any other code point gets a default 556 per mille.
        perMille = 556;
    }
    // Example: 'A' at 17 points is 667 × 17 / 1000 = 11.339.
    return perMille * size_ / 1000.0;
}

Value UIFont::toValue() const { return Dictionary{{"name", name_}, {"size", size_}}; }

}  // namespace pv
