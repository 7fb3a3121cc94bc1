// The modal progress overlay: a view over a whole screen that blocks it and
// draws a dark rounded box with a busy indicator, a progress pie or a custom
// view, and one or two lines of text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/notification_center.h"
#include "core/run_loop.h"
#include "ui/views/label.h"
#include "ui/views/view.h"

namespace pv {

class PVProgressHUD;

// Told once hiding has completed. Overriding the form with the overlay
// makes it the one called; otherwise the plain form is.
class PVProgressHUDDelegate {
public:
    virtual ~PVProgressHUDDelegate() = default;
    virtual void hudWasHidden(PVProgressHUD&) { hudWasHidden(); }
    virtual void hudWasHidden() {}
};

enum PVProgressHUDMode : int { PVProgressHUDModeIndeterminate = 0, PVProgressHUDModeDeterminate = 1, PVProgressHUDModeCustomView = 2 };
enum PVProgressHUDAnimation : int { PVProgressHUDAnimationFade = 0, PVProgressHUDAnimationZoom = 1 };

inline constexpr const char* kPVProgressHUDNilViewException = "PVProgressHUDViewIsNillException";

class PVProgressHUD : public UIView {
public:
    // Over the view's bounds; throws NSException "PVProgressHUDViewIsNillException"
    // for a null view.
    static std::shared_ptr<PVProgressHUD> initWithView(UIView* view);
    static std::shared_ptr<PVProgressHUD> initWithWindow(UIView* window) { return initWithView(window); }
    explicit PVProgressHUD(const CGRect& frame);
    ~PVProgressHUD() override;
    std::string className() const override { return "PVProgressHUD"; }

    // A new overlay added to the view and shown.
    static std::shared_ptr<PVProgressHUD> showHUDAddedTo(UIView* view, bool animated);
    // Hides the last overlay among the view's direct subviews, which then
    // leaves its parent; false when there is none.
    static bool hideHUDForView(UIView* view, bool animated);

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Runs the work on a thread of its own while the overlay shows, then
    // hides it on the main thread.
    void showWhileExecuting(std::function<void()> work, bool animated);

    int mode() const { return mode_; }
    void setMode(int mode);
    int animationType() const { return animationType_; }
    void setAnimationType(int t) { animationType_ = t; }
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);
    const std::optional<std::string>& detailsLabelText() const { return detailsText_; }
    void setDetailsLabelText(std::optional<std::string> text);
    const UIFont& labelFont() const { return labelFont_; }
    void setLabelFont(const UIFont& f) { labelFont_ = f; setNeedsLayout(); }
    const UIFont& detailsLabelFont() const { return detailsFont_; }
    void setDetailsLabelFont(const UIFont& f) { detailsFont_ = f; setNeedsLayout(); }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; setNeedsDisplay(); }
    double margin() const { return margin_; }
    void setMargin(double m) { margin_ = m; setNeedsLayout(); }
    double xOffset() const { return xOffset_; }
    void setXOffset(double x) { xOffset_ = x; setNeedsLayout(); }
    double yOffset() const { return yOffset_; }
    void setYOffset(double y) { yOffset_ = y; setNeedsLayout(); }
    double width() const { return width_; }
    double height() const { return height_; }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool d) { dimBackground_ = d; setNeedsDisplay(); }
    double graceTime() const { return graceTime_; }
    void setGraceTime(double t) { graceTime_ = t; }
    double minShowTime() const { return minShowTime_; }
    void setMinShowTime(double t) { minShowTime_ = t; }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
    bool taskInProgress() const { return taskInProgress_; }
    void setTaskInProgress(bool t) { taskInProgress_ = t; }
    double progress() const { return progress_; }
    void setProgress(double p);
    const UIViewPtr& customView() const { return customView_; }
    void setCustomView(UIViewPtr v) { customView_ = std::move(v); }
    PVProgressHUDDelegate* delegate() const { return delegate_; }
    void setDelegate(PVProgressHUDDelegate* d) { delegate_ = d; }
    const UIViewPtr& indicator() const { return indicator_; }
    bool isFinished() const { return finished_; }
    const CGAffineTransform& rotationTransform() const { return rotation_; }
    std::optional<RunLoop::Clock::time_point> showStarted() const { return showStarted_; }

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;

protected:
    void describe(Dictionary& out) const override;

private:
    void onMain(std::function<void()> fn);
    void updateIndicators();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void deviceOrientationDidChange();
    void setTransformForCurrentOrientation(bool animated);

    int mode_ = PVProgressHUDModeIndeterminate;
    int animationType_ = PVProgressHUDAnimationFade;
    std::optional<std::string> labelText_, detailsText_;
    UIFont labelFont_ = UIFont::boldSystemFontOfSize(16);
    UIFont detailsFont_ = UIFont::boldSystemFontOfSize(12);
    double opacity_ = 0.8, margin_ = 20, xOffset_ = 0, yOffset_ = 0, width_ = 0, height_ = 0;
    bool dimBackground_ = false;
    double graceTime_ = 0, minShowTime_ = 0;
    bool removeOnHide_ = false, taskInProgress_ = false;
    double progress_ = 0;
    UIViewPtr customView_;
    PVProgressHUDDelegate* delegate_ = nullptr;
    UIViewPtr indicator_;
    std::shared_ptr<UILabel> label_, detailsLabel_;
    std::optional<RunLoop::Clock::time_point> showStarted_;
    std::shared_ptr<Timer> graceTimer_, minShowTimer_, delayTimer_;
    bool useAnimation_ = false;
    bool finished_ = false;
    // The work of showWhileExecuting; joined on the main thread once it has
    // handed its end over, so that it never outlives the program's objects.
    std::thread worker_;
    CGAffineTransform rotation_;
    NotificationCenter::Token orientationObserver_;
};

}  // namespace pv
