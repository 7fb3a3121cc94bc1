// The displays at the top of the call screens: AbsLCDView with its top,
// left, middle and scrolling right-hand texts (the dial pad's), and LCDView
// with a name, a status line and a head picture (the in-call screen's).
#pragma once

#include <memory>
#include <string>

#include "ui/views/image_view.h"
#include "ui/views/label.h"
#include "ui/views/scroll_view.h"

namespace pv {

class AbsLCDView : public UIView {
public:
    explicit AbsLCDView(const CGRect& frame);
    std::string className() const override { return "AbsLCDView"; }

    void topText(const std::string& text) { topLabel_->setText(text); }
    void leftText(const std::string& text) { leftLabel_->setText(text); }
    void middleText(const std::string& text) { middleLabel_->setText(text); }
    void rightText(const std::string& text) { displayState(text, true); }
    // The right-hand text, 80 points wide: a wider text scrolls to its end
    // and back (20 times) when animated.
    void displayState(const std::string& key, bool animated);
    void animationFinished(const std::string& animationID, bool finished);

    const UILabel& topLabel() const { return *topLabel_; }
    const UILabel& leftLabel() const { return *leftLabel_; }
    const UILabel& middleLabel() const { return *middleLabel_; }
    const UILabel& rightLabel() const { return *rightLabel_; }
    const UIScrollView& scrollView() const { return *scrollView_; }

private:
    std::shared_ptr<UILabel> topLabel_, leftLabel_, middleLabel_, rightLabel_;
    std::shared_ptr<UIScrollView> scrollView_;
};

class LCDView : public AbsLCDView {
public:
    static std::shared_ptr<UILabel> createLabel(const CGRect& frame, double size);

    explicit LCDView(const CGRect& frame);
    // (0, 0, 320, 96).
    static std::shared_ptr<LCDView> initWithDefaultSize();
    std::string className() const override { return "LCDView"; }

    void setLabel(const std::string& text) { label_->setText(text); }
    void setText(const std::string& text) { text_->setText(text); }
    const std::string& label() const { return label_->text(); }
    const std::string& text() const { return text_->text(); }
    void setSubImage(UIImagePtr image) { headPicView_->setImage(std::move(image)); }
    const std::shared_ptr<UIImageView>& headPicView() const { return headPicView_; }
    void setHeadPicView(std::shared_ptr<UIImageView> v) { headPicView_ = std::move(v); }

private:
    std::shared_ptr<UILabel> label_, text_;
    std::shared_ptr<UIImageView> headPicView_;
};

}  // namespace pv
