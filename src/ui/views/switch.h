// An on/off switch; a tap toggles it and sends ValueChanged.
#pragma once

#include "ui/views/control.h"

namespace pv {

// Holds only the on/off state. setOn ignores its animated flag and sends no action; only a tap
// sends one.
class UISwitch : public UIControl {
public:
    explicit UISwitch(const CGRect& frame = {});
    std::string className() const override { return "UISwitch"; }
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    // Toggles only for a tap that ends inside an enabled switch, then sends ValueChanged.
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;

protected:
    void describe(Dictionary& out) const override;

private:
    bool on_ = false;
};

// A row of segments (titles or images) with one selected; tapping a segment
// selects it and sends ValueChanged.
enum class UISegmentedControlStyle { Plain = 0, Bordered, Bar, Bezeled };
// The selectedSegmentIndex when nothing is selected; setSelectedSegmentIndex maps any index out of
// range to it.
inline constexpr int UISegmentedControlNoSegment = -1;

class UISegmentedControl : public UIControl {
public:
    explicit UISegmentedControl(std::vector<std::string> items);
    std::string className() const override { return "UISegmentedControl"; }
    // Segments are counted by their titles, so the item list given to the constructor fixes the
    // count; setTitle cannot add a segment.
    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    std::string titleForSegmentAtIndex(int i) const;
    void setTitle(const std::string& title, int i);
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int i);
    UISegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(UISegmentedControlStyle s) { style_ = s; }
    bool isMomentary() const { return momentary_; }
    // A momentary control reports every tap and keeps no selection afterwards.
    void setMomentary(bool m) { momentary_ = m; }
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;

protected:
    void describe(Dictionary& out) const override;

private:
    // The end of a tap on a segment.
    void userSelectSegment(int i);

    std::vector<std::string> titles_;
    // Always either a valid index into titles_ or UISegmentedControlNoSegment.
    int selected_ = UISegmentedControlNoSegment;
    UISegmentedControlStyle style_ = UISegmentedControlStyle::Plain;
    bool momentary_ = false;
};

// The spinning busy indicator.
enum class UIActivityIndicatorViewStyle { WhiteLarge = 0, White, Gray };

class UIActivityIndicatorView : public UIView {
public:
    // WhiteLarge is 37 by 37; the other styles are 20 by 20. The view starts hidden until
    // startAnimating.
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    std::string className() const override { return "UIActivityIndicatorView"; }
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h) { hidesWhenStopped_ = h; }

protected:
    void describe(Dictionary& out) const override;

private:
    UIActivityIndicatorViewStyle style_;
    bool animating_ = false;
    // When true, stopAnimating hides the view again.
    bool hidesWhenStopped_ = true;
};

}  // namespace pv
