/*
 * Registers each window with the shared application for as long as it exists and makes it the root
 * of a view tree. setRootViewController swaps a controller's view in and out of the window, with
 * the appear and disappear callbacks placed around the subview change. sendEvent makes two passes
 * over an event's touches. The first binds each touch to this window, hit-tests new touches and
 * tracks how far later touches have moved. The second hands each touch on its own to its view by
 * phase. Key status is read from the application and is not stored here.
 */
#include "ui/views/window.h"

#include <cmath>

#include "ui/controllers/view_controller.h"
#include "ui/services/application.h"

namespace pv {

// The application learns of the window here and forgets it in the destructor, so its window list
// holds only live windows.
UIWindow::UIWindow(const CGRect& frame) : UIView(frame) { UIApplication::sharedApplication().addWindow(this); }

UIWindow::~UIWindow() { UIApplication::sharedApplication().removeWindow(this); }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    // Setting the same controller again does nothing, so its view is not removed and re-added with
    // extra appear and disappear calls.
    if (controller == root_) return;
    if (root_) {
        // The old view is removed only when it was loaded and is still a direct subview of this
        // window. A view that has moved elsewhere stays where it is, but the controller is still
        // unlinked.
        if (root_->isViewLoaded() && root_->view()->superview() == this) {
            root_->viewWillDisappear(false);
            root_->view()->removeFromSuperview();
            root_->viewDidDisappear(false);
        }
        root_->setWindowRoot(nullptr);
    }
    root_ = std::move(controller);
    if (root_) {
        root_->setWindowRoot(this);
        UIViewPtr v = root_->view();
        CGRect frame = UIScreen::mainScreen().applicationFrame();
        // The view gets the screen's application frame only when its own frame is empty. A view
        // that already has a non-empty frame keeps it; a view at (0,0,0,0) takes the application
        // frame.
        if (!(v->frame() == frame) && v->frame().isEmpty()) v->setFrame(frame);
        // viewWillAppear runs before addSubview and viewDidAppear runs after it, so the callbacks
        // surround the move into the window.
        root_->viewWillAppear(false);
        addSubview(v);
        root_->viewDidAppear(false);
    }
}

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication().setKeyWindow(this); }

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

// Key status belongs to the application, so making another window key clears this one without any
// state changing here.
bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindow() == this; }

void UIWindow::sendEvent(UIEvent& event) {
    for (UITouch* t : event.touches) {
        t->window = this;
        if (t->phase == UITouchPhase::Began) {
            // A began touch resets its start point and its slop flag, so later phases measure from
            // where the finger went down.
            t->startWindowLocation = t->windowLocation;
            t->movedBeyondTapSlop = false;
            // A touch that already carries a view keeps it. Otherwise a pending layout runs first,
            // so hit testing sees current frames.
            if (!t->view) {
                layoutIfNeeded();
                t->view = hitTest(t->windowLocation, &event);
            }
        } else if (std::hypot(t->windowLocation.x - t->startWindowLocation.x,
                              t->windowLocation.y - t->startWindowLocation.y) > kUITouchTapSlop) {
            // The flag is set once the straight-line distance from the start passes
            // kUITouchTapSlop. Offsets of 3 and 4 points give a distance of 5. Only the next Began
            // clears the flag.
            t->movedBeyondTapSlop = true;
        }
    }
    // Deliver per view, per phase.
    for (UITouch* t : event.touches) {
        // A touch whose hit test found no view is not delivered.
        if (!t->view) continue;
        std::vector<UITouch*> one{t};
        // A strong reference keeps the view alive if its handler removes it from the tree during
        // delivery.
        UIViewPtr keep = t->view->sharedPtr();
        switch (t->phase) {
            case UITouchPhase::Began: t->view->touchesBegan(one, event); break;
            case UITouchPhase::Moved:
            // Stationary touches are delivered as moves.
            case UITouchPhase::Stationary: t->view->touchesMoved(one, event); break;
            case UITouchPhase::Ended: t->view->touchesEnded(one, event); break;
            case UITouchPhase::Cancelled: t->view->touchesCancelled(one, event); break;
        }
    }
}

void UIWindow::describe(Dictionary& d) const {
    UIView::describe(d);
    // Only the key window gets a "key" entry; other windows get no entry rather than false.
    if (isKeyWindow()) d.set("key", true);
}

}  // namespace pv
