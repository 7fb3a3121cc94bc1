/*
 * Records drawing as a list of dictionaries rather than pixels. Each drawing call copies the
 * current state (colours, line width, cap, alpha) into its command. Path calls build a pending
 * path that fillPath or strokePath consumes and clears. saveGState and restoreGState copy the
 * whole state onto and off a stack; the clip is only a recorded command, so a restore doesn't undo
 * it. A thread-local stack makes the most recently pushed context the current one.
 */
#include "ui/graphics/graphics_context.h"

#include <cmath>

namespace pv {

namespace {
// One stack per thread, so contexts pushed on one thread are never current on another.
thread_local std::vector<GraphicsContext*> currentContexts;
// Rounds path coordinates to three decimals so values computed with trigonometry record stable
// numbers.
double r3(double v) { return std::round(v * 1000.0) / 1000.0; }
}  // namespace

GraphicsContext* UIGraphicsGetCurrentContext() { return currentContexts.empty() ? nullptr : currentContexts.back(); }
void UIGraphicsPushContext(GraphicsContext* c) { currentContexts.push_back(c); }
// Popping with nothing pushed is ignored.
void UIGraphicsPopContext() {
    if (!currentContexts.empty()) currentContexts.pop_back();
}

void GraphicsContext::saveGState() { stack_.push_back(state_); }
void GraphicsContext::restoreGState() {
    // An unbalanced restore is ignored and the current state is kept.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
}

void GraphicsContext::record(Dictionary command) {
    // Alpha is written only when it isn't exactly 1, so opaque commands carry no alpha key.
    if (state_.alpha != 1) command.set("alpha", state_.alpha);
    commands_.push_back(std::move(command));
}

void GraphicsContext::clipToRect(const CGRect& r) { record({{"op", "clip"}, {"rect", pv::toValue(r)}}); }

void GraphicsContext::beginPath() { path_.clear(); }
void GraphicsContext::moveToPoint(double x, double y) { path_.push_back(Array{"move", r3(x), r3(y)}); }
void GraphicsContext::addLineToPoint(double x, double y) { path_.push_back(Array{"line", r3(x), r3(y)}); }
void GraphicsContext::addArc(double x, double y, double radius, double a0, double a1, int clockwise) {
    path_.push_back(Array{"arc", r3(x), r3(y), r3(radius), r3(a0), r3(a1), clockwise});
}
// Rectangle coordinates are stored unrounded, unlike the other path elements.
void GraphicsContext::addRect(const CGRect& r) { path_.push_back(Array{"rect", r.x(), r.y(), r.width(), r.height()}); }
void GraphicsContext::closePath() { path_.push_back(Array{"close"}); }

void GraphicsContext::fillPath() {
    record({{"op", "fill"}, {"path", path_}, {"color", state_.fill.toValue()}});
    // The path is consumed: a second fill without new path calls records an empty path.
    path_.clear();
}

void GraphicsContext::strokePath() {
    Dictionary d{{"op", "stroke"}, {"path", path_}, {"color", state_.stroke.toValue()}, {"width", state_.lineWidth}};
    // Cap and antialias are written only when they differ from the defaults, Butt and on.
    if (state_.lineCap != CGLineCap::Butt) d.set("cap", static_cast<int>(state_.lineCap));
    if (!state_.antialias) d.set("antialias", false);
    record(std::move(d));
    path_.clear();
}

void GraphicsContext::fillRect(const CGRect& r) {
    record({{"op", "fillRect"}, {"rect", pv::toValue(r)}, {"color", state_.fill.toValue()}});
}
void GraphicsContext::strokeRect(const CGRect& r) {
    record({{"op", "strokeRect"}, {"rect", pv::toValue(r)}, {"color", state_.stroke.toValue()}, {"width", state_.lineWidth}});
}
void GraphicsContext::fillEllipseInRect(const CGRect& r) {
    record({{"op", "fillEllipse"}, {"rect", pv::toValue(r)}, {"color", state_.fill.toValue()}});
}
void GraphicsContext::strokeEllipseInRect(const CGRect& r) {
    record({{"op", "strokeEllipse"}, {"rect", pv::toValue(r)}, {"color", state_.stroke.toValue()}, {"width", state_.lineWidth}});
}

static Array stops(const std::vector<UIColor>& colors, const std::vector<double>& locations) {
    Array out;
    for (std::size_t i = 0; i < colors.size(); ++i)
        out.push_back(Array{i < locations.size() ? locations[i] : 0.0, colors[i].toValue()});
    return out;
}

void GraphicsContext::drawRadialGradient(const std::vector<UIColor>& colors, const std::vector<double>& locations,
                                         CGPoint c0, double r0, CGPoint c1, double r1, bool drawsAfterEnd) {
    record({{"op", "radialGradient"}, {"stops", stops(colors, locations)}, {"startCenter", pv::toValue(c0)},
            {"startRadius", r0}, {"endCenter", pv::toValue(c1)}, {"endRadius", r1}, {"afterEnd", drawsAfterEnd}});
}

void GraphicsContext::drawLinearGradient(const std::vector<UIColor>& colors, const std::vector<double>& locations,
                                         CGPoint start, CGPoint end) {
    record({{"op", "linearGradient"}, {"stops", stops(colors, locations)}, {"start", pv::toValue(start)}, {"end", pv::toValue(end)}});
}

void GraphicsContext::drawImage(const UIImage& image, const CGRect& rect) {
    // Each image is stored with its command, so drawnImages stays parallel to the "image"
    // commands.
    images_.push_back(image);
    record({{"op", "image"}, {"image", image.name()}, {"rect", pv::toValue(rect)}});
}

void GraphicsContext::drawImagePart(const UIImage& image, const CGRect& source, const CGRect& rect) {
    images_.push_back(image);
    record({{"op", "image"}, {"image", image.name()}, {"source", pv::toValue(source)}, {"rect", pv::toValue(rect)}});
}

CGSize GraphicsContext::drawText(const std::string& text, const CGRect& rect, const UIFont& font, UILineBreakMode mode,
                                 UITextAlignment alignment) {
    CGSize used = sizeWithFont(text, font, rect.size, mode);
    Array lines;
    bool wraps = mode == UILineBreakMode::WordWrap || mode == UILineBreakMode::CharacterWrap;
    // Without a wrapping mode the whole text is a single line.
    std::vector<std::string> all = wraps ? wrapText(text, font, rect.width(), mode) : std::vector<std::string>{text};
    // Number of lines that fit, derived from the height used: 42 points at a line height of 21
    // gives 2.5, truncated to 2.
    std::size_t fit = static_cast<std::size_t>(used.height / font.lineHeight() + 0.5);
    for (std::size_t i = 0; i < all.size() && i < fit; ++i) lines.push_back(all[i]);
    record({{"op", "text"}, {"lines", lines}, {"rect", pv::toValue(rect)}, {"font", font.toValue()},
            {"color", state_.fill.toValue()}, {"alignment", static_cast<int>(alignment)}});
    return used;
}

CGSize GraphicsContext::drawTextAtPoint(const std::string& text, CGPoint point, const UIFont& font) {
    CGSize s = sizeWithFont(text, font);
    // The rect is the measured size placed at the point, and the alignment is recorded as 0.
    record({{"op", "text"}, {"lines", Array{text}}, {"rect", pv::toValue(CGRect(point, s))}, {"font", font.toValue()},
            {"color", state_.fill.toValue()}, {"alignment", 0}});
    return s;
}

}  // namespace pv
