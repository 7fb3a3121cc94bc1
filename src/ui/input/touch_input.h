// Pointer input as the view layer's touches. A press begins a touch on the
// key window (the view under it receives it, through the window's event
// delivery), moves move it and a release ends it. A drag that starts over a
// scroll view and travels a few points scrolls it instead: the views that
// saw the touch get it cancelled. While an alert or a sheet is on top, only
// it takes touches. A wheel scrolls the scroll view under the pointer, and a
// press on a table's section index picks the title there and then each
// title it is dragged through.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/views/touch.h"
#include "ui/views/view.h"

namespace pv {

class UIScrollView;
class UITableView;

class TouchInput {
public:
    // What a press at a point reaches: the view under it, a table's
    // section index title drawn there, or nothing while a panel elsewhere
    // is up.
    struct Target {
        UIView* view = nullptr;
        UITableView* indexedTable = nullptr;
        std::string indexTitle;
        bool blockedByPanel = false;
    };
    static Target targetAt(CGPoint screenPoint);

    // Points in screen coordinates; timestamps in seconds.
    void press(CGPoint screenPoint, int tapCount, double timestamp);
    void move(CGPoint screenPoint, double timestamp);
    void release(CGPoint screenPoint, double timestamp);
    // The pointer left the window's control (focus lost, window hidden).
    void cancel(double timestamp);
    // A wheel turn: positive dy scrolls the content up (towards its end).
    void wheel(CGPoint screenPoint, double dx, double dy);
    bool isTracking() const { return static_cast<bool>(touch_); }

    // How far a press may move before it becomes a scroll: as far as it may
    // move and still be a tap.
    static constexpr double kScrollSlop = kUITouchTapSlop;

private:
    void deliver(UITouchPhase phase, CGPoint screenPoint, double timestamp);
    bool pickSectionIndex(UIView& hit, CGPoint windowPoint);
    void dragAlongSectionIndex(CGPoint screenPoint);
    void endTouch();

    std::unique_ptr<UITouch> touch_;
    UIViewPtr touchedView_;                      // kept alive while the touch lasts
    std::shared_ptr<UIWindow> window_;
    std::weak_ptr<UIView> scrollCandidate_;      // the scroll view under the press
    std::weak_ptr<UIView> indexTable_;           // the table whose index the press picked
    std::string indexTitle_;                     // the index title picked last
    CGPoint pressPoint_;
    CGPoint lastPoint_;
    bool scrolling_ = false;
    bool swallowed_ = false;                     // a press the views never saw
};

// Scrolls by the distance, kept within the content (and its insets).
void scrollViewBy(UIScrollView& view, double dx, double dy);

}  // namespace pv
