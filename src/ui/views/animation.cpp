/*
 * Keeps module-wide animation state. begin pushes an open block, setters and recordChange fill the
 * innermost one, and commit pops it into the running list with a one-shot timer over its whole
 * length. Nothing is applied to views here: presentedChanges reports each recorded change with its
 * eased fraction at a given time. finish, reached from the timer or a cancel, drops the animation
 * and calls its didStop.
 */
#include "ui/views/animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "core/run_loop.h"
#include "ui/views/view.h"

namespace pv {

namespace {

struct Change {
    const UIView* view;  // identity only: the view may be gone
    std::string viewClass;
    std::string key;
    Value from, to;
};

struct Animation {
    int id = 0;
    std::string name;
    // By default the duration is 0.2 s with no delay; a repeatCount of 0 or less means one cycle.
    double duration = 0.2, delay = 0, repeatCount = 0;
    bool autoreverses = false;
    UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    UIViewAnimationTransition transition = UIViewAnimationTransition::None;
    const UIView* transitionView = nullptr;
    UIViewAnimation::DidStop didStop;
    std::vector<Change> changes;
    std::shared_ptr<Timer> timer;
    double startedAt = 0;
};

std::vector<std::shared_ptr<Animation>> pending;   // open blocks, innermost last
std::vector<std::shared_ptr<Animation>> runningList;
bool enabled = true;
int nextId = 1;

double nowSeconds() {
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

void finish(const std::shared_ptr<Animation>& a, bool finished) {
    auto it = std::find(runningList.begin(), runningList.end(), a);
    // An animation no longer running is ignored, so a timer firing after a cancel, or a second
    // cancel, gives only one didStop.
    if (it == runningList.end()) return;
    runningList.erase(it);
    if (a->timer) a->timer->invalidate();
    // Called after removal, so inside the callback isAnimating and running() no longer include
    // this animation.
    if (a->didStop) a->didStop(a->name, finished);
}

// Setters act on the innermost open block; with none open they do nothing.
Animation* current() { return pending.empty() ? nullptr : pending.back().get(); }

}  // namespace

void UIViewAnimation::beginAnimations(const std::string& animationID) {
    auto a = std::make_shared<Animation>();
    a->id = nextId++;
    a->name = animationID;
    pending.push_back(a);
}

void UIViewAnimation::setAnimationDuration(double s) {
    if (auto* a = current()) a->duration = s;
}
void UIViewAnimation::setAnimationDelay(double s) {
    if (auto* a = current()) a->delay = s;
}
void UIViewAnimation::setAnimationCurve(UIViewAnimationCurve c) {
    if (auto* a = current()) a->curve = c;
}
void UIViewAnimation::setAnimationRepeatCount(double c) {
    if (auto* a = current()) a->repeatCount = c;
}
void UIViewAnimation::setAnimationRepeatAutoreverses(bool r) {
    if (auto* a = current()) a->autoreverses = r;
}
// Accepted and ignored.
void UIViewAnimation::setAnimationBeginsFromCurrentState(bool) {}
void UIViewAnimation::setAnimationTransition(UIViewAnimationTransition t, UIView* view, bool) {
    // The comma operator sets both fields under the one check.
    if (auto* a = current()) a->transition = t, a->transitionView = view;
}
void UIViewAnimation::setAnimationDidStop(DidStop cb) {
    if (auto* a = current()) a->didStop = std::move(cb);
}

void UIViewAnimation::commitAnimations() {
    // With no block open nothing happens; nested blocks commit innermost first, and the outer one
    // stays open.
    if (pending.empty()) return;
    std::shared_ptr<Animation> a = pending.back();
    pending.pop_back();
    double cycles = a->repeatCount > 0 ? a->repeatCount : 1;
    // Whole length: delay 0.5, duration 0.2, repeat 3, autoreversing gives 0.5 + 0.2 × 3 × 2 = 1.7
    // s.
    double total = a->delay + a->duration * cycles * (a->autoreverses ? 2 : 1);
    // While disabled the timer gets a zero interval, and recordChange records nothing.
    if (!enabled) total = 0;
    a->startedAt = nowSeconds();
    runningList.push_back(a);
    std::weak_ptr<Animation> weak = a;
    // Clamped at zero, so a negative delay or duration cannot make a negative interval.
    auto interval = std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(std::max(total, 0.0)));
    // Held weakly because the animation owns the timer; a strong capture would make a cycle.
    a->timer = Timer::scheduled(RunLoop::main(), interval, false, [weak](Timer&) {
        if (auto strong = weak.lock()) finish(strong, true);
    });
}

void UIViewAnimation::animateWithDuration(double seconds, const std::function<void()>& animations,
                                          std::function<void(bool)> completion) {
    beginAnimations();
    setAnimationDuration(seconds);
    // The name is dropped; completion gets only whether the animation finished.
    if (completion) setAnimationDidStop([completion](const std::string&, bool f) { completion(f); });
    if (animations) animations();
    commitAnimations();
}

void UIViewAnimation::setAnimationsEnabled(bool e) { enabled = e; }
bool UIViewAnimation::areAnimationsEnabled() { return enabled; }

void UIViewAnimation::recordChange(UIView* view, const std::string& key, Value from, Value to) {
    Animation* a = current();
    if (!a || !enabled) return;
    a->changes.push_back({view, view ? view->className() : std::string(), key, std::move(from), std::move(to)});
}

namespace {

double eased(double f, UIViewAnimationCurve curve) {
    switch (curve) {
        // Smoothstep: 0.25 gives 0.15625, where ease-in gives 0.0625 and ease-out 0.4375.
        case UIViewAnimationCurve::EaseInOut: return f * f * (3 - 2 * f);
        case UIViewAnimationCurve::EaseIn: return f * f;
        case UIViewAnimationCurve::EaseOut: return 1 - (1 - f) * (1 - f);
        case UIViewAnimationCurve::Linear: return f;
    }
    return f;
}

// Where the animation stands at the time, from 0 (from) to 1 (to).
double fractionAt(const Animation& a, double now) {
    const double t = now - a.startedAt - a.delay;
    // Within the delay the fraction is 0; a zero or negative duration jumps to 1 once the delay is
    // over.
    if (t <= 0) return 0;
    if (a.duration <= 0) return 1;
    const double cycles = a.repeatCount > 0 ? a.repeatCount : 1;
    // Past the last cycle the fraction is 1, autoreversing or not.
    if (t >= a.duration * cycles * (a.autoreverses ? 2 : 1)) return 1;
    double f;
    if (a.autoreverses) {
        // e.g. duration 1, autoreversing, t 1.5: p is 1.5, so f is 0.5 on the way back.
        const double p = std::fmod(t, 2 * a.duration) / a.duration;
        f = p <= 1 ? p : 2 - p;
    } else {
        // Each repeat restarts from 0: duration 1, t 2.25 gives 0.25.
        f = std::fmod(t, a.duration) / a.duration;
    }
    return eased(std::clamp(f, 0.0, 1.0), a.curve);
}

}  // namespace

std::vector<PresentedChange> UIViewAnimation::presentedChanges(double now) {
    std::vector<PresentedChange> out;
    for (auto& a : runningList) {
        const double f = fractionAt(*a, now);
        // Every change in an animation shares that animation's fraction.
        for (auto& c : a->changes) out.push_back({c.view, c.key, c.from, c.to, f});
    }
    return out;
}

bool UIViewAnimation::isAnimating() { return !runningList.empty(); }

Array UIViewAnimation::runningNamesFor(const UIView* view) {
    Array out;
    for (auto& a : runningList) {
        // An animation counts when the view is its transition view or any change names it; one
        // without a name is reported as "animation".
        bool touches = a->transitionView == view;
        for (auto& c : a->changes) touches = touches || c.view == view;
        if (touches) out.push_back(a->name.empty() ? std::string("animation") : a->name);
    }
    return out;
}

Array UIViewAnimation::running() {
    Array out;
    for (auto& a : runningList) {
        Array changes;
        for (auto& c : a->changes)
            changes.push_back(Dictionary{{"view", c.viewClass}, {"key", c.key},
                                         {"from", c.from}, {"to", c.to}});
        // The curve goes out as its integer value, and so does the transition below, only when one
        // is set.
        Dictionary d{{"name", a->name}, {"duration", a->duration}, {"delay", a->delay},
                     {"repeatCount", a->repeatCount}, {"autoreverses", a->autoreverses},
                     {"curve", static_cast<int>(a->curve)}, {"startedAt", a->startedAt}, {"changes", changes}};
        if (a->transition != UIViewAnimationTransition::None) d.set("transition", static_cast<int>(a->transition));
        out.push_back(d);
    }
    return out;
}

void UIViewAnimation::cancelAnimationsFor(const UIView* view) {
    // Iterates a copy because finish erases from runningList; each match stops with finished
    // false.
    auto copy = runningList;
    for (auto& a : copy) {
        bool touches = a->transitionView == view;
        for (auto& c : a->changes) touches = touches || c.view == view;
        if (touches) finish(a, false);
    }
}

}  // namespace pv
