/*
 * Draws a translucent rounded box holding an indicator view and up to two labels, sized afresh in
 * each layoutSubviews pass into width_ and height_, which drawRect then fills. initWithView sizes
 * the HUD to the host view, and a weak-pointer observer turns it with device orientation. Setters
 * hop to the main thread through onMain. show and hide apply a grace delay and a minimum display
 * time through timers. showWhileExecuting runs work on a thread and hides when the main loop
 * handles its end. done finishes the hide, tells the delegate and can remove the view.
 */
#include "ui/extensions/progress_hud.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "ui/extensions/round_progress_view.h"
#include "ui/graphics/text_measure.h"
#include "ui/services/application.h"
#include "platform/services/device.h"
#include "ui/services/exception.h"
#include "ui/views/animation.h"
#include "ui/views/switch.h"
#include "ui/views/window.h"

namespace pv {

namespace {
// Negative delays become zero seconds.
Timer::Duration seconds(double s) {
    return std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}
}  // namespace

std::shared_ptr<PVProgressHUD> PVProgressHUD::initWithView(UIView* view) {
    if (!view) {
        throw NSException(kPVProgressHUDNilViewException, "The view used in the PVProgressHUD initializer is nil.");
    }
    auto hud = std::make_shared<PVProgressHUD>(view->bounds());
    // Only a HUD whose host is a window turns itself to the status-bar orientation here.
    // deviceOrientationDidChange uses the same window test.
    if (dynamic_cast<UIWindow*>(view)) hud->setTransformForCurrentOrientation(false);
    std::weak_ptr<UIView> weak = hud;
    // The observer captures a weak pointer, so the notification centre does not keep a dropped HUD
    // alive.
    hud->orientationObserver_ = NotificationCenter::defaultCenter().addObserver(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const Notification&) {
            if (auto h = weak.lock()) static_cast<PVProgressHUD*>(h.get())->deviceOrientationDidChange();
        });
    return hud;
}

PVProgressHUD::PVProgressHUD(const CGRect& frame) : UIView(frame) {
    setContentMode(UIViewContentMode::Center);
    setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin |
                        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    // Starts invisible. Only showUsingAnimation raises alpha.
    setAlpha(0);
    auto makeLabel = [] {
        auto l = std::make_shared<UILabel>();
        l->setAdjustsFontSizeToFitWidth(false);
        l->setTextAlignment(UITextAlignment::Center);
        l->setOpaque(false);
        l->setBackgroundColor(UIColor::clearColor());
        l->setTextColor(UIColor::whiteColor());
        return l;
    };
    label_ = makeLabel();
    detailsLabel_ = makeLabel();
    // Builds the first indicator for whatever mode_ starts at.
    updateIndicators();
}

PVProgressHUD::~PVProgressHUD() {
    // Only when the main loop dropped the work's end unrun; the work holds no
    // reference by then, or this would not run.
    if (worker_.joinable()) worker_.detach();
    // Each timer callback holds only a weak pointer, and invalidating also stops callbacks from
    // firing.
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_) minShowTimer_->invalidate();
    if (delayTimer_) delayTimer_->invalidate();
}

// On the main thread the call runs at once. From other threads it is queued, and it is skipped if
// the HUD is gone before it runs.
void PVProgressHUD::onMain(std::function<void()> fn) {
    if (RunLoop::isMainThread()) {
        fn();
        return;
    }
    std::weak_ptr<UIView> weak = weak_from_this();
    performOnMainThread([weak, fn] {
        if (auto keep = weak.lock()) fn();
    }, false);
}

void PVProgressHUD::updateIndicators() {
    if (indicator_) indicator_->removeFromSuperview();
    if (mode_ == PVProgressHUDModeDeterminate) {
        indicator_ = std::make_shared<PVRoundProgressView>();
    } else if (mode_ == PVProgressHUDModeCustomView && customView_) {
        indicator_ = customView_;
    } else {
        auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
        spinner->startAnimating();
        indicator_ = spinner;
    }
    addSubview(indicator_);
}

// The setters may be called from the work's thread; the values are the main
// thread's (it lays them out), so they are handed over to it.
void PVProgressHUD::setMode(int mode) {
    onMain([this, mode] {
        // Repeating the same mode does nothing, except for indeterminate, which always builds a
        // fresh spinner.
        if (mode == mode_ && mode != PVProgressHUDModeIndeterminate) return;
        mode_ = mode;
        updateIndicators();
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void PVProgressHUD::setLabelText(std::optional<std::string> text) {
    onMain([this, text = std::move(text)] {
        // Unchanged text skips the relayout. nullopt hides the label, because layoutSubviews only
        // adds labels whose text is set.
        if (text == labelText_) return;
        labelText_ = text;
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void PVProgressHUD::setDetailsLabelText(std::optional<std::string> text) {
    onMain([this, text = std::move(text)] {
        if (text == detailsText_) return;
        detailsText_ = text;
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void PVProgressHUD::setProgress(double p) {
    onMain([this, p] {
        progress_ = p;
        // The value is always kept, but it reaches the indicator only in determinate mode and only
        // if the indicator is a round progress view.
        if (mode_ != PVProgressHUDModeDeterminate) return;
        if (auto* round = dynamic_cast<PVRoundProgressView*>(indicator_.get())) round->setProgress(progress_);
        setNeedsDisplay();
    });
}

void PVProgressHUD::layoutSubviews() {
    CGRect frame = bounds();
    CGRect indFrame = indicator_ ? indicator_->bounds() : CGRect();
    // The box starts as the indicator plus margin_ on each side. A 37×37 indicator with margin 20
    // gives 77×77.
    width_ = indFrame.width() + 2 * margin_;
    height_ = indFrame.height() + 2 * margin_;
    indFrame.origin.x = std::floor((frame.width() - indFrame.width()) / 2) + xOffset_;
    indFrame.origin.y = std::floor((frame.height() - indFrame.height()) / 2) + yOffset_;
    // Both labels are removed each pass and re-added only when their text is set.
    label_->removeFromSuperview();
    detailsLabel_->removeFromSuperview();
    if (labelText_) {
        CGSize dims = sizeWithFont(*labelText_, labelFont_);
        // Text wider than the space inside the margins is given the width minus four margins
        // instead.
        double lWidth = dims.width <= frame.width() - 2 * margin_ ? dims.width : frame.width() - 4 * margin_;
        double lHeight = dims.height;
        if (width_ < lWidth + 2 * margin_) width_ = lWidth + 2 * margin_;
        height_ += lHeight + 4;
        // Each label adds its height plus 4 to the box and lifts the indicator by half that. A
        // label 20 high makes the box 101 high and moves the indicator up 12.
        indFrame.origin.y -= std::floor(lHeight / 2 + 2);
        CGRect lFrame(std::floor((frame.width() - lWidth) / 2) + xOffset_, std::floor(indFrame.maxY() + 4), lWidth, lHeight);
        label_->setFont(labelFont_);
        label_->setText(*labelText_);
        addSubview(label_);
        // The details label is laid out only when the main label has text.
        if (detailsText_) {
            CGSize d = sizeWithFont(*detailsText_, detailsFont_);
            double dWidth = d.width <= frame.width() - 2 * margin_ ? d.width : frame.width() - 4 * margin_;
            double dHeight = d.height;
            if (width_ < dWidth) width_ = dWidth + 2 * margin_;
            height_ += dHeight + 4;
            indFrame.origin.y -= std::floor(dHeight / 2 + 2);
            // The main label moves up with the indicator, so the whole stack stays centred.
            lFrame.origin.y -= std::floor(dHeight / 2 + 2);
            CGRect dFrame(std::floor((frame.width() - dWidth) / 2) + xOffset_, lFrame.maxY() + 4, dWidth, dHeight);
            detailsLabel_->setFont(detailsFont_);
            detailsLabel_->setText(*detailsText_);
            detailsLabel_->setFrame(dFrame);
            addSubview(detailsLabel_);
        }
        label_->setFrame(lFrame);
    }
    if (indicator_) indicator_->setFrame(indFrame);
}

void PVProgressHUD::drawRect(const CGRect&) {
    GraphicsContext* c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGRect all = bounds();
    // Fades from clear at the centre to 75% black at a radius equal to the shorter side.
    if (dimBackground_) {
        CGPoint center{all.width() / 2, all.height() / 2};
        double radius = std::min(all.width(), all.height());
        c->drawRadialGradient({UIColor(0, 0, 0, 0), UIColor(0, 0, 0, 0.75)}, {0, 1}, center, 0, center, radius, true);
    }
    // Centres the box computed by layoutSubviews, then traces it with 10-point quarter-arc
    // corners.
    CGRect box(std::round((all.width() - width_) / 2) + xOffset_, std::round((all.height() - height_) / 2) + yOffset_,
               width_, height_);
    double radius = 10;
    c->beginPath();
    c->setFillColor(UIColor(0, 0, 0, opacity_));
    c->moveToPoint(box.minX() + radius, box.minY());
    c->addArc(box.maxX() - radius, box.minY() + radius, radius, 3 * kPi / 2, 0, 0);
    c->addArc(box.maxX() - radius, box.maxY() - radius, radius, 0, kPi / 2, 0);
    c->addArc(box.minX() + radius, box.maxY() - radius, radius, kPi / 2, kPi, 0);
    c->addArc(box.minX() + radius, box.minY() + radius, radius, kPi, 3 * kPi / 2, 0);
    c->closePath();
    c->fillPath();
}

void PVProgressHUD::show(bool animated) {
    useAnimation_ = animated;
    // With a grace time, showing waits. The timer shows the HUD only if taskInProgress_ is still
    // true, so a task that ends within the grace time never shows it.
    if (graceTime_ > 0.0) {
        std::weak_ptr<UIView> weak = weak_from_this();
        graceTimer_ = Timer::scheduled(*(RunLoop::current() ? RunLoop::current() : &RunLoop::main()), seconds(graceTime_),
                                       false, [weak](Timer&) {
                                           auto keep = weak.lock();
                                           if (!keep) return;
                                           auto* hud = static_cast<PVProgressHUD*>(keep.get());
                                           if (hud->taskInProgress_) {
                                               hud->setNeedsDisplay();
                                               hud->showUsingAnimation(hud->useAnimation_);
                                           }
                                       });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void PVProgressHUD::hide(bool animated) {
    useAnimation_ = animated;
    // If the HUD was shown too briefly, hiding is postponed for the rest of the time. With a
    // minimum of 1.0 s after 0.3 s shown, the timer waits 0.7 s. A HUD never shown hides at once.
    if (minShowTime_ > 0.0 && showStarted_) {
        double shown = std::chrono::duration<double>(RunLoop::main().now() - *showStarted_).count();
        if (shown < minShowTime_) {
            std::weak_ptr<UIView> weak = weak_from_this();
            minShowTimer_ = Timer::scheduled(*(RunLoop::current() ? RunLoop::current() : &RunLoop::main()),
                                             seconds(minShowTime_ - shown), false, [weak](Timer&) {
                                                 if (auto keep = weak.lock()) {
                                                     auto* hud = static_cast<PVProgressHUD*>(keep.get());
                                                     hud->hideUsingAnimation(hud->useAnimation_);
                                                 }
                                             });
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void PVProgressHUD::hide(bool animated, double afterDelay) {
    std::weak_ptr<UIView> weak = weak_from_this();
    delayTimer_ = Timer::scheduled(*(RunLoop::current() ? RunLoop::current() : &RunLoop::main()), seconds(afterDelay),
                                   false, [weak, animated](Timer&) {
                                       // This goes through hide(animated), so the minimum display
                                       // time still applies after the delay.
                                       if (auto keep = weak.lock()) static_cast<PVProgressHUD*>(keep.get())->hide(animated);
                                   });
}

void PVProgressHUD::showWhileExecuting(std::function<void()> work, bool animated) {
    // Set before show, so a grace timer that fires later sees the task running.
    taskInProgress_ = true;
    if (worker_.joinable()) worker_.join();  // an earlier work, already ended or about to
    auto self = std::static_pointer_cast<PVProgressHUD>(shared_from_this());
    // The thread holds a strong pointer, so the HUD lives until the main-thread block has run.
    worker_ = std::thread([self, work = std::move(work)] {
        if (work) work();
        performOnMainThread([self] {
            // The thread is past its last step (handing this over): wait for it.
            if (self->worker_.joinable()) self->worker_.join();
            self->taskInProgress_ = false;
            // Once the indicator is dropped, later layout passes size the box with no indicator.
            self->indicator_.reset();
            // Uses the animation flag given to show.
            self->hide(self->useAnimation_);
        }, false);
    });
    show(animated);
}

void PVProgressHUD::showUsingAnimation(bool animated) {
    setAlpha(0);
    // A zoom show starts at 1.5 times the orientation rotation and animates back to the plain
    // rotation.
    if (animated && animationType_ == PVProgressHUDAnimationZoom) setTransform(rotation_.scaled(1.5, 1.5));
    // Recorded for hide's minimum display time.
    showStarted_ = RunLoop::main().now();
    if (animated) {
        UIViewAnimation::beginAnimations();
        UIViewAnimation::setAnimationDuration(0.30);
        setAlpha(1);
        if (animationType_ == PVProgressHUDAnimationZoom) setTransform(rotation_);
        UIViewAnimation::commitAnimations();
    } else {
        setAlpha(1);
    }
}

void PVProgressHUD::hideUsingAnimation(bool animated) {
    if (animated) {
        std::weak_ptr<UIView> weak = weak_from_this();
        UIViewAnimation::beginAnimations();
        UIViewAnimation::setAnimationDuration(0.30);
        UIViewAnimation::setAnimationDidStop([weak](const std::string&, bool) {
            // The animation's stop callback finishes the hide, and only if the HUD still exists.
            if (auto keep = weak.lock()) static_cast<PVProgressHUD*>(keep.get())->done();
        });
        // Not quite 0: a view at alpha 0 stops taking part in the animation.
        setAlpha(0.02);
        if (animationType_ == PVProgressHUDAnimationZoom) setTransform(rotation_.scaled(0.5, 0.5));
        UIViewAnimation::commitAnimations();
    } else {
        setAlpha(0);
        done();
    }
}

void PVProgressHUD::done() {
    // Holds a reference so that removeFromSuperview cannot destroy the HUD while done is still
    // running.
    auto keep = shared_from_this();
    finished_ = true;
    setAlpha(0);
    if (delegate_) delegate_->hudWasHidden(*this);
    if (removeOnHide_) removeFromSuperview();
}

std::shared_ptr<PVProgressHUD> PVProgressHUD::showHUDAddedTo(UIView* view, bool animated) {
    // initWithView throws for a null view before addSubview is reached.
    auto hud = initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool PVProgressHUD::hideHUDForView(UIView* view, bool animated) {
    if (!view) return false;
    std::shared_ptr<PVProgressHUD> last;
    // Keeps the last HUD in subview order. Only that one is hidden and removed.
    for (auto& s : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<PVProgressHUD>(s)) last = hud;
    if (!last) return false;
    last->setRemoveFromSuperViewOnHide(true);
    last->hide(animated);
    return true;
}

void PVProgressHUD::deviceOrientationDidChange() {
    if (!superview() || !dynamic_cast<UIWindow*>(superview())) return;
    // The bounds are reset from the window first, so the width–height swap below starts from the
    // window's shape each time.
    setBounds(superview()->bounds());
    setNeedsDisplay();
    setTransformForCurrentOrientation(true);
}

void PVProgressHUD::setTransformForCurrentOrientation(bool animated) {
    int orientation = UIApplication::sharedApplication().statusBarOrientation();
    double degrees = 0;
    CGRect b = bounds();
    // For landscape, the bounds are swapped and the box turned ±90°. A 320×480 window in landscape
    // left gives 480×320 bounds at -90°. Upside down gives 180°, and anything else gives 0°.
    if (orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight) {
        degrees = orientation == UIInterfaceOrientationLandscapeLeft ? -90 : 90;
        setBounds(CGRect(0, 0, b.height(), b.width()));
    } else if (orientation == UIInterfaceOrientationPortraitUpsideDown) {
        degrees = 180;
    }
    rotation_ = CGAffineTransform::rotation(degrees * kPi / 180);
    if (animated) UIViewAnimation::beginAnimations();
    setTransform(rotation_);
    if (animated) UIViewAnimation::commitAnimations();
}

void PVProgressHUD::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("mode", mode_);
    if (labelText_) d.set("labelText", *labelText_);
    if (detailsText_) d.set("detailsLabelText", *detailsText_);
    d.set("box", Array{width_, height_});
    // Progress is reported only in determinate mode, and finished only once done has run.
    if (mode_ == PVProgressHUDModeDeterminate) d.set("progress", progress_);
    if (finished_) d.set("finished", true);
}

}  // namespace pv
