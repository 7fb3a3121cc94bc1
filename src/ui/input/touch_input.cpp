/*
 * Turns screen-coordinate pointer events into one UITouch at a time, sent through the key window's
 * sendEvent. A press hit-tests the key window and either swallows the touch, when a panel blocks
 * it or it picked a section index title, or begins it. Moves then drag through index titles,
 * become a scroll of the scroll view under the press once past the slop, or are delivered as
 * Moved. Release and cancel deliver a final phase only if the views still follow the touch, and
 * endTouch clears the per-touch state.
 */
#include "ui/input/touch_input.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "ui/input/input_reach.h"
#include "ui/services/application.h"
#include "ui/views/table_view.h"
#include "ui/views/window.h"
#include "ui/input/section_index.h"

namespace pv {

namespace {

UIWindow* keyWindow() { return UIApplication::sharedApplication().keyWindow(); }

// The window's frame origin comes off and its bounds origin goes on: with the frame at (100, 50)
// and bounds at the origin, screen (130, 70) is window (30, 20).
CGPoint toWindow(const UIWindow& window, CGPoint screen) {
    const CGRect f = window.frame();
    return {screen.x - f.x() + window.bounds().x(), screen.y - f.y() + window.bounds().y()};
}

// A half-point tolerance keeps rounding from making content that fits count as scrollable.
bool canScroll(const UIScrollView& s) {
    if (!s.isScrollEnabled() || s.isHidden()) return false;
    const UIEdgeInsets in = s.contentInset();
    // Content that fits scrolls only to come back when it was left displaced.
    return s.contentSize().height + in.top + in.bottom > s.bounds().height() + 0.5 ||
           s.contentSize().width + in.left + in.right > s.bounds().width() + 0.5 ||
           s.clampedContentOffset(s.contentOffset()) != s.contentOffset();
}

// Walks outward from the hit view, passing over scroll views that are hidden, disabled or have
// nothing to scroll, so an outer one can take the drag.
UIScrollView* scrollViewAbove(UIView* view) {
    for (UIView* v = view; v; v = v->superview())
        if (auto* s = dynamic_cast<UIScrollView*>(v); s && canScroll(*s)) return s;
    return nullptr;
}

}  // namespace

void scrollViewBy(UIScrollView& view, double dx, double dy) {
    const CGPoint now = view.contentOffset();
    const CGPoint next = view.clampedContentOffset({now.x + dx, now.y + dy});
    // At the content's edge the clamped offset equals the current one and no offset is set.
    if (next == now) return;
    view.setContentOffset(next);
}

namespace {

// The section index title drawn under the point, on the nearest table above the hit.
std::optional<std::pair<UITableView*, std::string>> sectionIndexAt(UIView& hit, CGPoint windowPoint) {
    for (UIView* v = &hit; v; v = v->superview()) {
        auto* table = dynamic_cast<UITableView*>(v);
        if (!table) continue;
        auto titles = table->sectionIndexTitles();
        // Only the nearest table is asked: one without titles ends the search instead of passing
        // it to an outer table.
        if (!titles || titles->empty()) return std::nullopt;
        const CGPoint p = table->convertPointFromView(windowPoint, nullptr);
        auto index = paint::SectionIndexLayout(*titles, table->bounds()).indexAt(p);
        if (!index) return std::nullopt;
        return std::pair{table, (*titles)[*index]};
    }
    return std::nullopt;
}

// The title level with the point on the table's index, wherever across the
// row the point is: a finger dragged along the index drifts sideways.
std::optional<std::string> indexTitleAlong(UITableView& table, CGPoint windowPoint) {
    auto titles = table.sectionIndexTitles();
    if (!titles || titles->empty()) return std::nullopt;
    const paint::SectionIndexLayout layout(*titles, table.bounds());
    CGPoint p = table.convertPointFromView(windowPoint, nullptr);
    // The x is pinned to the column's middle so indexAt's horizontal test always passes and only
    // the height decides.
    p.x = layout.rectOf(0).midX();
    auto index = layout.indexAt(p);
    if (!index) return std::nullopt;
    return (*titles)[*index];
}

}  // namespace

// Looks up what a press would reach without starting or changing any touch.
TouchInput::Target TouchInput::targetAt(CGPoint screenPoint) {
    Target target;
    UIWindow* window = keyWindow();
    if (!window) return target;
    window->layoutIfNeeded();
    const CGPoint p = toWindow(*window, screenPoint);
    target.view = window->hitTest(p, nullptr);
    target.blockedByPanel = blockedByPanel(target.view);
    if (target.blockedByPanel || !target.view) return target;
    if (auto index = sectionIndexAt(*target.view, p)) std::tie(target.indexedTable, target.indexTitle) = *index;
    return target;
}

bool TouchInput::pickSectionIndex(UIView& hit, CGPoint windowPoint) {
    auto index = sectionIndexAt(hit, windowPoint);
    if (!index) return false;
    // A strong reference keeps the table alive while its handler runs; indexTable_ holds only a
    // weak one for the drag.
    UIViewPtr keep = index->first->sharedPtr();
    indexTable_ = keep;
    indexTitle_ = index->second;
    index->first->userTapSectionIndexTitle(index->second);
    return true;
}

void TouchInput::dragAlongSectionIndex(CGPoint screenPoint) {
    auto table = std::static_pointer_cast<UITableView>(indexTable_.lock());
    if (!table || !window_) return;
    auto title = indexTitleAlong(*table, toWindow(*window_, screenPoint));
    if (!title || *title == indexTitle_) return;
    indexTitle_ = *title;
    table->userTapSectionIndexTitle(*title);
}

void TouchInput::press(CGPoint screenPoint, int tapCount, double timestamp) {
    // A press while a touch is tracked drops the old one without telling its views.
    if (touch_) endTouch();
    UIWindow* window = keyWindow();
    if (!window) return;
    // The window is held for the whole touch, so later phases go to the window the press began in.
    window_ = std::static_pointer_cast<UIWindow>(window->sharedPtr());
    window->layoutIfNeeded();
    const CGPoint p = toWindow(*window, screenPoint);
    UIView* hit = window->hitTest(p, nullptr);
    touch_ = std::make_unique<UITouch>();
    touch_->tapCount = std::max(1, tapCount);
    pressPoint_ = lastPoint_ = screenPoint;
    scrolling_ = false;
    // A swallowed press still sets touch_, so its moves and release come here and end it, but no
    // view hears of it.
    swallowed_ = blockedByPanel(hit) || (hit && pickSectionIndex(*hit, p));
    if (swallowed_) return;
    if (UIScrollView* s = scrollViewAbove(hit)) scrollCandidate_ = std::static_pointer_cast<UIView>(s->sharedPtr());
    else scrollCandidate_.reset();
    if (hit) touchedView_ = hit->sharedPtr();
    touch_->view = hit;
    touch_->previousWindowLocation = p;
    deliver(UITouchPhase::Began, screenPoint, timestamp);
}

void TouchInput::move(CGPoint screenPoint, double timestamp) {
    if (!touch_) return;
    if (swallowed_) {
        // A press on the index drags through its letters.
        dragAlongSectionIndex(screenPoint);
        return;
    }
    const double dx = screenPoint.x - lastPoint_.x, dy = screenPoint.y - lastPoint_.y;
    if (!scrolling_) {
        auto candidate = scrollCandidate_.lock();
        const double travelled = std::hypot(screenPoint.x - pressPoint_.x, screenPoint.y - pressPoint_.y);
        // Past the slop the views get Cancelled and the content jumps by the whole distance since
        // the press, so a drag from y 100 to y 112 scrolls by -12.
        if (candidate && travelled > kScrollSlop) {
            scrolling_ = true;
            deliver(UITouchPhase::Cancelled, screenPoint, timestamp);
            scrollViewBy(static_cast<UIScrollView&>(*candidate), -(screenPoint.x - pressPoint_.x),
                         -(screenPoint.y - pressPoint_.y));
            lastPoint_ = screenPoint;
            return;
        }
    }
    lastPoint_ = screenPoint;
    if (scrolling_) {
        if (auto candidate = scrollCandidate_.lock()) scrollViewBy(static_cast<UIScrollView&>(*candidate), -dx, -dy);
        return;
    }
    deliver(UITouchPhase::Moved, screenPoint, timestamp);
}

void TouchInput::release(CGPoint screenPoint, double timestamp) {
    if (!touch_) return;
    // A scrolling touch already had Cancelled and a swallowed one was never begun, so neither gets
    // Ended.
    if (!swallowed_ && !scrolling_) deliver(UITouchPhase::Ended, screenPoint, timestamp);
    endTouch();
}

void TouchInput::cancel(double timestamp) {
    if (!touch_) return;
    // Cancel has no point of its own, so the last one seen is reported.
    if (!swallowed_ && !scrolling_) deliver(UITouchPhase::Cancelled, lastPoint_, timestamp);
    endTouch();
}

// Works apart from any tracked touch; the wheel's distance goes straight into the content offset.
void TouchInput::wheel(CGPoint screenPoint, double dx, double dy) {
    UIWindow* window = keyWindow();
    if (!window) return;
    UIViewPtr keep = window->sharedPtr();
    window->layoutIfNeeded();
    UIView* hit = window->hitTest(toWindow(*window, screenPoint), nullptr);
    if (blockedByPanel(hit)) return;
    if (UIScrollView* s = scrollViewAbove(hit)) {
        UIViewPtr keepScroll = s->sharedPtr();
        scrollViewBy(*s, dx, dy);
    }
}

void TouchInput::deliver(UITouchPhase phase, CGPoint screenPoint, double timestamp) {
    if (!touch_ || !window_) return;
    if (!touch_->view) return;  // began over nothing: nobody to tell
    const CGPoint p = toWindow(*window_, screenPoint);
    // Began reports the same point as its previous location; later phases carry forward the last
    // one.
    touch_->previousWindowLocation = phase == UITouchPhase::Began ? p : touch_->windowLocation;
    touch_->windowLocation = p;
    touch_->phase = phase;
    touch_->timestamp = timestamp;
    UIEvent event;
    event.touches = {touch_.get()};
    event.timestamp = timestamp;
    window_->sendEvent(event);
}

void TouchInput::endTouch() {
    touch_.reset();
    touchedView_.reset();
    window_.reset();
    scrollCandidate_.reset();
    indexTable_.reset();
    indexTitle_.clear();
    scrolling_ = false;
    swallowed_ = false;
}

}  // namespace pv
