/*
 * Builds the two call-screen displays out of labels. AbsLCDView places its top, left and middle
 * labels directly, and puts the right label inside an 80-point-wide scroll view. displayState
 * sizes that label to its text and, when the text is wider, animates the scroll offset to the
 * text's end and back. animationFinished is reached through the animation's stop callback and
 * restores the 80-point layout. LCDView adds a pattern background, a rounded head picture and two
 * left-aligned shrinking labels on top of the base layout.
 */
#include "app/lcd_view.h"

#include "ui/graphics/text_measure.h"
#include "platform/services/bundle.h"
#include "ui/views/animation.h"

namespace pv {

namespace {

// Width of the right-hand slot: the scroll view's frame and the label's narrow frame both use it,
// and displayState compares the measured text width with it.
constexpr double kRightWidth = 80;
// Height of each label; the three bottom-row labels sit at the frame height minus this.
constexpr double kLineHeight = 19;

// Shared style for the AbsLCDView labels: transparent background, white text, baseline centred
// vertically.
std::shared_ptr<UILabel> lcdLabel(const CGRect& frame, const UIFont& font) {
    auto label = makeView<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::whiteColor());
    label->setBaselineAdjustment(UIBaselineAdjustment::AlignCenters);
    label->setFont(font);
    return label;
}

}  // namespace

AbsLCDView::AbsLCDView(const CGRect& frame) : UIView(frame) {
    // Horizontal offsets are added to frame.origin.x, while vertical placement uses only the
    // height, putting three labels on the bottom line.
    const double x = frame.origin.x, w = frame.size.width, h = frame.size.height;
    setBackgroundColor(UIColor::clearColor());
    topLabel_ = lcdLabel({x + 5, 0, w - 10, kLineHeight}, UIFont::systemFontOfSize(12));
    leftLabel_ = lcdLabel({x + 5, h - kLineHeight, kRightWidth, kLineHeight}, UIFont::systemFontOfSize(12));
    // With x at 0, the middle label spans from 90 to w - 85. That leaves room for the left label
    // (5 to 85) and the right slot (w - 85 to w - 5).
    middleLabel_ = lcdLabel({x + 90, h - kLineHeight, w - 175, kLineHeight}, UIFont::fontWithName("Helvetica", 14));
    middleLabel_->setTextAlignment(UITextAlignment::Center);
    // No frame yet: displayState sets it each time text arrives, and the scroll view shows only
    // its 80-point window of it.
    rightLabel_ = lcdLabel({}, UIFont::systemFontOfSize(12));
    rightLabel_->setTextAlignment(UITextAlignment::Right);
    scrollView_ = makeView<UIScrollView>(CGRect{w - 85, h - kLineHeight, kRightWidth, kLineHeight});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->addSubview(rightLabel_);
    addSubview(topLabel_);
    addSubview(middleLabel_);
    addSubview(leftLabel_);
    addSubview(scrollView_);
}

void AbsLCDView::displayState(const std::string& key, bool animated) {
    // Returns to the start first, so a new text never appears offset by a previous pan.
    scrollView_->setContentOffset({0, 0});
    // The text is looked up as a localization key in the main bundle before display.
    rightLabel_->setText(NSBundle::mainBundle().localizedStringForKey(key, ""));
    const double w = textWidth(rightLabel_->text(), rightLabel_->font());
    // Wider text: the label is stretched to its full width and becomes the content size, so the
    // scroll view can pan across it. For example, a 240-point text gives a content width of 240
    // and a pan to offset 160.
    if (w > kRightWidth) {
        rightLabel_->setFrame({0, 0, w, kLineHeight});
        scrollView_->setContentSize(rightLabel_->frame().size);
        if (animated) {
            // Weak reference, so a view released while the animation still repeats is not kept
            // alive or called.
            std::weak_ptr<UIView> weak = weak_from_this();
            UIViewAnimation::beginAnimations("pan");
            // The duration grows with the text width: 240 points gives 2400 / 325, about 7.4
            // seconds per leg.
            UIViewAnimation::setAnimationDuration(w * 10 / 325);
            // Autoreversing with 20 repeats pans to the end and back many times before the stop
            // callback runs.
            UIViewAnimation::setAnimationRepeatAutoreverses(true);
            UIViewAnimation::setAnimationRepeatCount(20);
            UIViewAnimation::setAnimationDidStop([weak](const std::string& id, bool finished) {
                if (auto self = std::static_pointer_cast<AbsLCDView>(weak.lock())) self->animationFinished(id, finished);
            });
            // Offset w - 80 brings the text's right end to the slot's right edge; it is set inside
            // the animation block, so it animates instead of jumping.
            scrollView_->setContentOffset({w - kRightWidth, 0});
            UIViewAnimation::commitAnimations();
        }
    } else {
        // Text that fits keeps the 80-point frame, so right alignment puts it against the slot's
        // right edge.
        rightLabel_->setFrame({0, 0, kRightWidth, kLineHeight});
        scrollView_->setContentSize(rightLabel_->frame().size);
    }
}

void AbsLCDView::animationFinished(const std::string&, bool finished) {
    // An interrupted run (finished false) leaves the layout untouched; only a completed run
    // restores the offset and the 80-point frame.
    if (!finished) return;
    scrollView_->setContentOffset({0, 0});
    rightLabel_->setFrame({0, 0, kRightWidth, kLineHeight});
    scrollView_->setContentSize(rightLabel_->frame().size);
}

// These labels shrink down to 15 points to fit, then cut text from the head, so the end of a long
// name or number stays visible.
std::shared_ptr<UILabel> LCDView::createLabel(const CGRect& frame, double size) {
    auto label = makeView<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(15);
    label->setLineBreakMode(UILineBreakMode::HeadTruncation);
    label->setFont(UIFont::fontWithName("Helvetica", size));
    label->setTextAlignment(UITextAlignment::Center);
    label->setTextColor(UIColor::whiteColor());
    return label;
}

LCDView::LCDView(const CGRect& frame) : AbsLCDView(frame) {
    const double y = frame.origin.y, w = frame.size.width, h = frame.size.height;
    setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("lcd_call_bottom.png")));
    setAlpha(0.7);
    // The head picture is a square inset 10 points and sized from the view height: a height of 96
    // gives 76 by 76. Both labels start at x = h, just to its right.
    headPicView_ = makeView<UIImageView>(CGRect{10, 10, h - 20, h - 20});
    headPicView_->setContentMode(UIViewContentMode::ScaleAspectFill);
    headPicView_->layer().masksToBounds = true;
    headPicView_->layer().cornerRadius = 6;
    headPicView_->layer().borderWidth = 1;
    headPicView_->layer().borderColor = UIColor::grayColor();
    // Name label: at the frame's y, h - 30 high (66 for a height of 96), with a 32-point font.
    text_ = createLabel({h, y, w - h, h - 30}, 32);
    text_->setTextAlignment(UITextAlignment::Left);
    // Status line: the lower half of the view, starting at h / 2 (48) and h / 2 high.
    label_ = createLabel({h, h / 2, w - h, h / 2}, 20);
    label_->setTextAlignment(UITextAlignment::Left);
    addSubview(headPicView_);
    addSubview(label_);
    addSubview(text_);
}

// At this size the head picture is 76 points square and both labels are 320 - 96 = 224 points
// wide.
std::shared_ptr<LCDView> LCDView::initWithDefaultSize() { return makeView<LCDView>(CGRect{0, 0, 320, 96}); }

}  // namespace pv
