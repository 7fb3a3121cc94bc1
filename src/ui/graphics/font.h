// Fonts with fixed, deterministic metrics: every face has a table of advance
// widths (per mille of the point size), so text measurement gives the same
// figures on every machine and layouts computed from it can be tested.
#pragma once

#include <string>

#include "core/value.h"

namespace pv {

class UIFont {
public:
    UIFont() = default;
    UIFont(std::string name, double pointSize) : name_(std::move(name)), size_(pointSize) {}

    static UIFont fontWithName(const std::string& name, double size) { return {name, size}; }
    static UIFont systemFontOfSize(double size) { return {"Helvetica", size}; }
    static UIFont boldSystemFontOfSize(double size) { return {"Helvetica-Bold", size}; }
    static double systemFontSize() { return 14; }
    static double smallSystemFontSize() { return 12; }
    static double labelFontSize() { return 17; }
    static double buttonFontSize() { return 18; }

    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    UIFont fontWithSize(double size) const { return {name_, size}; }
    bool isBold() const;

    double ascender() const { return 0.77 * size_; }
    double descender() const { return -0.23 * size_; }
    // Height of one line of text, leading included.
    double lineHeight() const;
    // Advance of one code point in points.
    double advance(char32_t codePoint) const;

    Value toValue() const;
    bool operator==(const UIFont&) const = default;

private:
    std::string name_ = "Helvetica";
    double size_ = 17;
};

}  // namespace pv
