// View animations on the main run loop's clock. Property changes made inside
// an animation block take their final values at once (what a dump shows);
// the animation itself is kept as a record (name, views, properties from and
// to, timing, transition) for a renderer, and its did-stop callback runs when
// its time has passed on the run loop, so tests drive it by advancing the
// clock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/value.h"

namespace pv {

class UIView;

// A change of a running animation as it shows at a moment: the fraction of
// the way from `from` to `to` (eased by the curve; going back and forth for
// autoreversing animations).
struct PresentedChange {
    const UIView* view;
    std::string key;  // "frame", "bounds", "center", "transform", "alpha", "contentOffset"
    Value from, to;
    double fraction;
};

enum class UIViewAnimationCurve { EaseInOut = 0, EaseIn, EaseOut, Linear };
enum class UIViewAnimationTransition { None = 0, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };

class UIViewAnimation {
public:
    using DidStop = std::function<void(const std::string& animationID, bool finished)>;

    static void beginAnimations(const std::string& animationID = {});
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationRepeatCount(double count);
    static void setAnimationRepeatAutoreverses(bool reverses);
    static void setAnimationBeginsFromCurrentState(bool fromCurrent);
    static void setAnimationTransition(UIViewAnimationTransition transition, UIView* view, bool cache);
    // The delegate's did-stop selector.
    static void setAnimationDidStop(DidStop callback);
    static void commitAnimations();

    static void animateWithDuration(double seconds, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = {});

    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    // Called by animatable setters.
    static void recordChange(UIView* view, const std::string& key, Value from, Value to);
    // Names of the running animations that touch the view.
    static Array runningNamesFor(const UIView* view);
    // Every running animation as data.
    static Array running();
    // Ends the view's running animations now, reporting them unfinished.
    static void cancelAnimationsFor(const UIView* view);
    // For a renderer: every running change at the time (seconds on the main
    // loop's clock, as RunLoop::main().now() counts them), oldest first.
    static std::vector<PresentedChange> presentedChanges(double nowSeconds);
    static bool isAnimating();
};

}  // namespace pv
