// The context a view draws into from drawRect: it records the drawing
// commands (paths with arcs and lines, fills and strokes, gradients, images,
// wrapped text) as data, so a renderer can replay them and tests can read
// what a view draws.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"
#include "ui/graphics/color.h"
#include "ui/graphics/font.h"
#include "ui/graphics/geometry.h"
#include "ui/graphics/image.h"
#include "ui/graphics/text_measure.h"

namespace pv {

enum class UITextAlignment { Left = 0, Center, Right };
enum class CGLineCap { Butt = 0, Round, Square };

class GraphicsContext {
public:
    void saveGState();
    void restoreGState();

    void setFillColor(const UIColor& c) { state_.fill = c; }
    void setStrokeColor(const UIColor& c) { state_.stroke = c; }
    void setLineWidth(double w) { state_.lineWidth = w; }
    void setLineCap(CGLineCap cap) { state_.lineCap = cap; }
    void setShouldAntialias(bool on) { state_.antialias = on; }
    void setAlpha(double a) { state_.alpha = a; }
    void clipToRect(const CGRect& r);

    void beginPath();
    void moveToPoint(double x, double y);
    void addLineToPoint(double x, double y);
    // Angles in radians; clockwise as the platform counts it (1 = clockwise
    // on a y-down screen).
    void addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise);
    void addRect(const CGRect& r);
    void closePath();
    void fillPath();
    void strokePath();

    void fillRect(const CGRect& r);
    void strokeRect(const CGRect& r);
    void fillEllipseInRect(const CGRect& r);
    void strokeEllipseInRect(const CGRect& r);

    // colours[i] at locations[i] (0 centre .. 1 end radius).
    void drawRadialGradient(const std::vector<UIColor>& colors, const std::vector<double>& locations,
                            CGPoint startCenter, double startRadius, CGPoint endCenter, double endRadius,
                            bool drawsAfterEnd);
    void drawLinearGradient(const std::vector<UIColor>& colors, const std::vector<double>& locations,
                            CGPoint start, CGPoint end);
    void drawImage(const UIImage& image, const CGRect& rect);
    // A part of the image (in image coordinates) drawn into the rectangle.
    void drawImagePart(const UIImage& image, const CGRect& source, const CGRect& rect);
    // Draws the text wrapped within the rectangle; returns the size used.
    CGSize drawText(const std::string& text, const CGRect& rect, const UIFont& font,
                    UILineBreakMode mode = UILineBreakMode::WordWrap,
                    UITextAlignment alignment = UITextAlignment::Left);
    CGSize drawTextAtPoint(const std::string& text, CGPoint point, const UIFont& font);

    const Array& commands() const { return commands_; }
    // The images of the "image" commands, in the same order (a renderer
    // needs their pixels; the commands name them only).
    const std::vector<UIImage>& drawnImages() const { return images_; }
    Value toValue() const { return commands_; }

private:
    struct State {
        UIColor fill = UIColor::blackColor();
        UIColor stroke = UIColor::blackColor();
        double lineWidth = 1;
        CGLineCap lineCap = CGLineCap::Butt;
        bool antialias = true;
        double alpha = 1;
    };
    void record(Dictionary command);

    State state_;
    std::vector<State> stack_;
    Array path_;
    Array commands_;
    std::vector<UIImage> images_;
};

// The recording context of the drawRect that runs on this thread, or null.
GraphicsContext* UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(GraphicsContext* context);
void UIGraphicsPopContext();

}  // namespace pv
