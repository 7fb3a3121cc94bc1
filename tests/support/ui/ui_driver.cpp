/*
 * Drives the screens under test the way a person would. Every tap, drag, wheel step and key press
 * goes through the window's own touch and key input, at a screen point that aimAt has checked the
 * press really reaches. A UIHarness resets process-wide state, switches the main loop to a virtual
 * clock and puts up a key window. Tests then show a controller, act on it, and call settle or
 * advance to let the loop run. Finders walk only shown views and return the last match. A press
 * that cannot land becomes a test failure that names what it would reach instead.
 */
#include "support/ui/ui_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>

#include "core/run_loop.h"
#include "core/text.h"
#include "platform/audio/audio_session.h"
#include "platform/audio/system_sound.h"
#include "platform/services/device.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/toolbar.h"
#include "ui/input/key_input.h"
#include "ui/input/section_index.h"
#include "ui/input/touch_input.h"
#include "ui/services/application.h"
#include "ui/views/button.h"
#include "ui/views/label.h"

namespace pv::test {

namespace {

// The window's entry points, fresh for each harness.
struct Input {
    TouchInput touches;
    KeyInput keys;
};
// Replaced, not cleared, when a harness starts and ends, so no held press or key state carries
// over from one test to the next.
std::unique_ptr<Input> input = std::make_unique<Input>();

// Recipients and body of each message the installed sender accepted since the last
// allowTextMessages call.
std::vector<SentTextMessage> sentTexts;

// One wheel notch in points. wheel() multiplies its steps by it, and scrollIntoSight sends at most
// one notch each way per round.
constexpr double kWheelNotch = 40;

// The main loop's clock, as the window stamps its input.
double now() { return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count(); }

// An alpha below 0.01 counts as hidden, and collect skips such a view together with everything
// under it.
bool shown(UIView& v) { return !v.isHidden() && v.alpha() >= 0.01; }

void collect(UIView& v, const std::function<bool(UIView&)>& match, std::vector<UIView*>& out) {
    if (!shown(v)) return;
    if (match(v)) out.push_back(&v);
    // auto copies the list, so the walk runs over a snapshot of the children.
    auto children = v.subviews();
    for (auto& c : children) collect(*c, match, out);
}

std::string describe(const UIView* v) {
    if (!v) return "nothing";
    std::ostringstream out;
    out << v->className();
    const std::string text = visibleText(const_cast<UIView&>(*v));
    if (!text.empty()) out << " \"" << text << "\"";
    if (!v->stringTag().empty()) out << " #" << v->stringTag();
    if (!v->accessibilityLabel().empty()) out << " [" << v->accessibilityLabel() << "]";
    // The superview is named only for a view without text of its own, for example an image button
    // shown as "UIButton in UINavigationBar".
    if (const UIView* s = v->superview(); s && text.empty()) out << " in " << s->className();
    return out.str();
}

std::string describe(const TouchInput::Target& t) {
    if (t.blockedByPanel) return "nothing (an alert or sheet is up)";
    if (t.indexedTable) return "the section index title \"" + t.indexTitle + "\" of " + describe(t.indexedTable);
    return describe(t.view);
}

std::string pointText(CGPoint p) {
    std::ostringstream out;
    out << "(" << p.x << ", " << p.y << ")";
    return out.str();
}

UIWindow* keyWindow() { return UIApplication::sharedApplication().keyWindow(); }

CGPoint windowToScreen(const UIWindow& w, CGPoint p) {
    // Takes off the window's bounds origin and adds its frame origin. With bounds at (0, 0) and
    // frame at (0, 20), the window point (10, 10) is (10, 30) on screen.
    return {p.x - w.bounds().x() + w.frame().x(), p.y - w.bounds().y() + w.frame().y()};
}

// The part of a rectangle of the view that is seen: clipped by every
// ancestor that clips, and by the window. In window coordinates.
CGRect seenPart(const UIView& view, const CGRect& rect) {
    // A null target view converts to window coordinates.
    CGRect r = view.convertRectToView(rect, nullptr);
    for (const UIView* a = view.superview(); a; a = a->superview())
        if (a->clipsToBounds() || a->layer().masksToBounds)
            r = CGRectIntersection(r, a->convertRectToView(a->bounds(), nullptr));
    if (UIWindow* w = view.window()) r = CGRectIntersection(r, w->bounds());
    return r;
}

// Whether the view can be acted on at all: in the key window and shown.
bool reachable(UIView& view, const std::string& what) {
    UIWindow* w = view.window();
    if (!w) {
        ADD_FAILURE() << what << ": " << describe(&view) << " is not on screen (in no window)";
        return false;
    }
    if (w != keyWindow()) {
        ADD_FAILURE() << what << ": " << describe(&view) << " is not in the key window";
        return false;
    }
    if (!view.isVisibleInTree()) {
        ADD_FAILURE() << what << ": " << describe(&view) << " is hidden";
        return false;
    }
    return true;
}

// The distance to scroll (content coordinates) so that the rectangle shows
// inside the visible area; a rectangle taller than the area shows its top.
double scrollNeeded(double lo, double hi, double visLo, double visHi) {
    // With the visible range 100..300, a row at 350..390 needs 90 and one at 40..80 needs -60. One
    // at 120..160 needs 0. A 250-tall one at 350..600 needs 250, which puts its top at the top.
    if (hi - lo > visHi - visLo) return lo - visLo;
    if (lo < visLo) return lo - visLo;
    if (hi > visHi) return hi - visHi;
    return 0;
}

// Scrolls the scroll views around the rectangle (of the view; the view
// itself when it scrolls) with wheel steps, innermost first, until the
// rectangle shows. Fails the test when none of them can bring it in.
bool scrollIntoSight(UIView& view, const CGRect& rect, const std::string& what) {
    UIWindow* window = view.window();
    // Each round moves one scroller by at most a notch each way, so a long distance takes many
    // rounds. 5000 rounds bound a scroller that keeps moving without ever arriving.
    for (int guard = 0; guard < 5000; ++guard) {
        // Laid out again each round, since the last wheel step may have moved content or brought
        // in new cells.
        window->layoutIfNeeded();
        const CGRect target = view.convertRectToView(rect, nullptr);
        bool needed = false, moved = false;
        std::string why;
        // Walks outward from the view and stops at the first scroller that moves. Inner scrollers
        // are therefore lined up before outer ones are touched.
        for (UIView* a = &view; a && !moved; a = a->superview()) {
            auto* scroller = dynamic_cast<UIScrollView*>(a);
            if (!scroller) continue;
            const CGRect visible = seenPart(*scroller, scroller->bounds());
            const double dy = scrollNeeded(target.minY(), target.maxY(), visible.minY(), visible.maxY());
            const double dx = scrollNeeded(target.minX(), target.maxX(), visible.minX(), visible.maxX());
            // Less than half a point off on both axes counts as already in sight for this
            // scroller.
            if (std::fabs(dx) < 0.5 && std::fabs(dy) < 0.5) continue;
            needed = true;
            // A scroller that is itself clipped away cannot be wheeled. Its reason is kept, and an
            // outer scroller may still bring it in.
            if (visible.isEmpty()) {
                why = describe(scroller) + " is out of sight";
                continue;
            }
            const CGPoint over = windowToScreen(*window, {visible.midX(), visible.midY()});
            const TouchInput::Target under = TouchInput::targetAt(over);
            // The wheel goes where a person's would, at the middle of what is seen. If a panel or
            // another view sits there, this scroller is skipped and the reason is kept for the
            // failure message.
            if (!under.view || !(under.view == scroller || under.view->isDescendantOfView(scroller))) {
                why = "the wheel over " + describe(scroller) + " at " + pointText(over) + " reaches " + describe(under);
                continue;
            }
            const CGPoint before = scroller->contentOffset();
            // Holds a reference across the wheel event, so the scroller outlives whatever its
            // handlers do to the tree.
            UIViewPtr keep = scroller->sharedPtr();
            input->touches.wheel(over, std::clamp(dx, -kWheelNotch, kWheelNotch), std::clamp(dy, -kWheelNotch, kWheelNotch));
            // Only a changed offset counts as moved. A scroller already at the end of its content
            // stays put, and the walk goes on outward in the same round.
            moved = !(scroller->contentOffset() == before);
            if (!moved) why = describe(scroller) + " does not scroll to it";
        }
        // No scroller around the rectangle needs to move: it is in sight.
        if (!needed) return true;
        // Some scroller needed to move but none could, so further rounds would change nothing.
        if (!moved) {
            ADD_FAILURE() << what << ": " << describe(&view) << " is out of sight: " << why;
            return false;
        }
    }
    ADD_FAILURE() << what << ": " << describe(&view) << " never came into sight";
    return false;
}

// Whether a press reaching `hit` reaches the wanted view: the view itself,
// something inside it, or (for a view that is not a control) a view it
// lets the touch through to.
bool reaches(const TouchInput::Target& hit, const UIView& wanted) {
    // A press stopped by a panel, or landing on a section index, reaches no view.
    if (hit.blockedByPanel || hit.indexedTable || !hit.view) return false;
    if (hit.view == &wanted || hit.view->isDescendantOfView(&wanted)) return true;
    // A control counts only when the press hits it or something inside it. A plain view, such as a
    // label in a cell, also counts when the hit lands on an ancestor that the touch falls through
    // to.
    return !dynamic_cast<const UIControl*>(&wanted) && wanted.isDescendantOfView(hit.view);
}

// The screen point where a person presses the view: the given point of it,
// or the middle of what is seen of it, once it is in sight. Fails the test
// when the view cannot be reached there.
std::optional<CGPoint> aimAt(UIView& view, std::optional<CGPoint> pointInView, const std::string& what) {
    if (!reachable(view, what)) return std::nullopt;
    // A given point becomes a 2x2 rectangle around it, so scrolling brings just that point into
    // sight.
    const CGRect area = pointInView ? CGRect(pointInView->x - 1, pointInView->y - 1, 2, 2) : view.bounds();
    if (!scrollIntoSight(view, area, what)) return std::nullopt;
    UIWindow* window = view.window();
    window->layoutIfNeeded();
    const CGRect seen = seenPart(view, view.bounds());
    CGPoint inWindow;
    if (pointInView) {
        inWindow = view.convertPointToView(*pointInView, nullptr);
        // The point has to lie in the part of the view that is seen, not merely somewhere in the
        // window.
        if (!seen.contains(inWindow)) {
            ADD_FAILURE() << what << ": the point " << pointText(*pointInView) << " of " << describe(&view)
                          << " is out of sight";
            return std::nullopt;
        }
    } else {
        if (seen.isEmpty()) {
            ADD_FAILURE() << what << ": " << describe(&view) << " is out of sight";
            return std::nullopt;
        }
        // The middle of the seen part, not of the whole view, so a half-clipped button is pressed
        // where it shows.
        inWindow = {seen.midX(), seen.midY()};
    }
    const CGPoint screen = windowToScreen(*window, inWindow);
    // Runs the real hit test at that point. A view or panel covering it fails the test instead of
    // silently taking the press.
    const TouchInput::Target hit = TouchInput::targetAt(screen);
    if (!reaches(hit, view)) {
        ADD_FAILURE() << what << ": wanted " << describe(&view) << " at " << pointText(screen) << ", the press reaches "
                      << describe(hit);
        return std::nullopt;
    }
    return screen;
}

CGPoint screenPointOf(UIView& view, CGPoint p) {
    UIWindow* w = view.window();
    const CGPoint inWindow = view.convertPointToView(p, nullptr);
    // A view in no window gets its window-coordinate point unchanged.
    return w ? windowToScreen(*w, inWindow) : inWindow;
}

// Stamped with the main loop's time, so handlers that measure how long a press lasted go by the
// harness's clock.
void pressAt(CGPoint screen) { input->touches.press(screen, 1, now()); }
void releaseAt(CGPoint screen) { input->touches.release(screen, now()); }

void dismissLeftoverPanels() {
    // Panels are process-wide: a test that ends with one up must not leave
    // it to the next. Not input: nobody answers them, and their delegates
    // may already be gone with the screens of the test.
    for (auto& p : UIModalPanel::visiblePanels()) {
        if (auto* alert = dynamic_cast<UIAlertView*>(p.get())) alert->setDelegate(nullptr);
        if (auto* sheet = dynamic_cast<UIActionSheet*>(p.get())) sheet->setDelegate(nullptr);
        // Dismissed without animation, after the delegates are cut, so no delegate callback
        // reaches a screen that is already gone.
        p->dismissWithClickedButtonIndex(-1, false);
    }
}

}  // namespace

UIHarness::UIHarness() {
    // Process-wide singletons are reset first so that no state from an earlier test leaks into
    // this one.
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    AudioSession::shared().reset();
    clearPlayedSystemSounds();
    allowTextMessages();
    dismissLeftoverPanels();
    // Input is made fresh only after leftover panels are gone.
    input = std::make_unique<Input>();
    // The main loop runs on a virtual clock for the harness's life. advance() is what moves it.
    RunLoop::main().useVirtualClock(true);
    window_ = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window_->makeKeyAndVisible();
}

UIHarness::~UIHarness() {
    // Input is replaced first, dropping any touch still held when the test ended.
    input = std::make_unique<Input>();
    dismissLeftoverPanels();
    // The first responder resigns before the root goes, while its screen is still in the window.
    if (UIResponder::current()) UIResponder::current()->resignFirstResponder();
    window_->setRootViewController(nullptr);
    window_.reset();
    // One poll lets work queued by the teardown run while the virtual clock is still on.
    RunLoop::main().poll();
    RunLoop::main().useVirtualClock(false);
    UIApplication::sharedApplication().reset();
    // Clears the sender that allowTextMessages installed in the constructor.
    MFMessageComposeViewController::setMessageSender(nullptr);
}

void UIHarness::show(const UIViewControllerPtr& controller) {
    window_->setRootViewController(controller);
    // Runs queued main-loop work and lays out, so the new screen's views are in place for finders
    // and taps.
    settle();
}

void UIHarness::advance(double seconds) {
    RunLoop::main().advance(std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(seconds)));
    // Laid out after the clock moves, so views changed by timers are where the finders look.
    window_->layoutIfNeeded();
}

void UIHarness::settle() {
    RunLoop::main().poll();
    window_->layoutIfNeeded();
}

std::string visibleText(UIView& v) {
    if (auto* l = dynamic_cast<UILabel*>(&v)) return l->text();
    if (auto* b = dynamic_cast<UIButton*>(&v)) return b->currentTitle();
    // An empty field reads as its placeholder, so findByText finds an empty field by its hint.
    if (auto* f = dynamic_cast<UITextField*>(&v)) return f->text().empty() ? f->placeholder() : f->text();
    // A cell reads as its text label. findByText skips cells, so it finds the label itself, which
    // aimAt accepts through the cell.
    if (auto* c = dynamic_cast<UITableViewCell*>(&v)) return c->textLabel()->text();
    return {};
}

std::vector<UIView*> findAll(UIView& root, const std::function<bool(UIView&)>& match) {
    // Laid out first so the frames and visibility that collect checks are current.
    root.layoutIfNeeded();
    std::vector<UIView*> out;
    collect(root, match, out);
    return out;
}

// The last in walk order. Children come after their parent and later siblings after earlier ones,
// so this favours the most deeply nested, latest-added match.
static UIView* last(std::vector<UIView*> all) { return all.empty() ? nullptr : all.back(); }

UIView* findByText(UIView& root, const std::string& text) {
    return last(findAll(root, [&](UIView& v) { return !dynamic_cast<UITableViewCell*>(&v) && visibleText(v) == text; }));
}
UIView* findById(UIView& root, const std::string& id) {
    return last(findAll(root, [&](UIView& v) { return v.stringTag() == id; }));
}
UIView* findByTag(UIView& root, int tag) {
    return last(findAll(root, [&](UIView& v) { return v.tag() == tag; }));
}
UIView* findByAccessibilityLabel(UIView& root, const std::string& label) {
    return last(findAll(root, [&](UIView& v) { return v.accessibilityLabel() == label; }));
}
UIView* findByImage(UIView& root, const std::string& name) {
    return last(findAll(root, [&](UIView& v) {
        if (auto* i = dynamic_cast<UIImageView*>(&v)) return i->displayedImage() && i->displayedImage()->name() == name;
        if (auto* b = dynamic_cast<UIButton*>(&v)) {
            auto img = b->currentImage(), bg = b->currentBackgroundImage();
            return (img && img->name() == name) || (bg && bg->name() == name);
        }
        return false;
    }));
}

void touchDown(UIView& view, CGPoint p) {
    // Kept alive for the call, since the press may remove the view from the tree.
    UIViewPtr keep = view.sharedPtr();
    if (auto screen = aimAt(view, p, "touch down")) pressAt(*screen);
}

void touchUp(UIView& view, CGPoint p) {
    UIViewPtr keep = view.sharedPtr();
    // Not aimed or checked. The release goes to where the view now is, even out of sight, to end a
    // press that touchDown began.
    releaseAt(screenPointOf(view, p));
}

void tapAt(UIView& view, CGPoint p) {
    UIViewPtr keep = view.sharedPtr();
    if (auto screen = aimAt(view, p, "tap")) {
        pressAt(*screen);
        releaseAt(*screen);
    }
}

void tap(UIView& view) {
    UIViewPtr keep = view.sharedPtr();
    if (auto screen = aimAt(view, std::nullopt, "tap")) {
        pressAt(*screen);
        releaseAt(*screen);
    }
}

void hold(UIHarness& h, UIView& view, CGPoint p, double seconds) {
    UIViewPtr keep = view.sharedPtr();
    auto screen = aimAt(view, p, "hold");
    if (!screen) return;
    pressAt(*screen);
    // The press is held while the virtual clock moves on by the given seconds.
    h.advance(seconds);
    releaseAt(*screen);
}

bool tapText(UIView& root, const std::string& text) {
    UIView* v = findByText(root, text);
    if (!v) return false;
    tap(*v);
    return true;
}

void drag(UIView& view, CGPoint from, CGPoint to, int steps) {
    UIViewPtr keep = view.sharedPtr();
    auto start = aimAt(view, from, "drag");
    if (!start) return;
    // Only the start is aimed and checked. The end may lie outside the view, as a drag's often
    // does.
    const CGPoint end = screenPointOf(view, to);
    pressAt(*start);
    // At least one move, so a step count of 0 or less still drags. With 4 steps from (0, 0) to
    // (100, 0), moves go to 25, 50, 75 and 100.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        input->touches.move({start->x + (end.x - start->x) * f, start->y + (end.y - start->y) * f}, now());
    }
    releaseAt(end);
}

void wheel(UIView& over, double steps) {
    UIViewPtr keep = over.sharedPtr();
    if (!reachable(over, "wheel")) return;
    const CGRect seen = seenPart(over, over.bounds());
    if (seen.isEmpty()) {
        ADD_FAILURE() << "wheel: " << describe(&over) << " is out of sight";
        return;
    }
    input->touches.wheel(windowToScreen(*over.window(), {seen.midX(), seen.midY()}), 0, steps * kWheelNotch);
}

bool typeKeys(const std::string& text) {
    bool all = true;
    // One key per element of text::codePoints. type is called before the &&, so every key is typed
    // even after one is refused, and the result is false if any was.
    for (const std::string& key : text::codePoints(text)) all = input->keys.type(key) && all;
    return all;
}

bool pressBackspace() { return input->keys.backspace(); }
bool commitComposedText(const std::string& text) { return input->keys.commitText(text); }
bool pasteText(const std::string& text) { return input->keys.paste(text); }
bool pressReturn() { return input->keys.enter(); }
bool pressBack() { return input->keys.back(); }

namespace {

// Taps the field into editing, unless it is; false (failing the test) when it will not edit.
bool startEditing(UITextField& field, const std::string& what) {
    // A field that is already editing is not tapped again.
    if (!field.isEditing()) tap(field);
    if (field.isEditing()) return true;
    ADD_FAILURE() << what << ": tapping " << describe(&field) << " did not start editing it";
    return false;
}

bool emptyWithBackspace(UITextField& field, const std::string& what) {
    while (!field.text().empty()) {
        const std::string before = field.text();
        pressBackspace();
        // A Backspace that changes nothing would loop forever, so it fails the test instead.
        if (field.text() == before) {
            ADD_FAILURE() << what << ": Backspace does not clear \"" << before << "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

void typeText(UITextField& field, const std::string& text) {
    UIViewPtr keep = field.sharedPtr();
    if (startEditing(field, "type")) typeKeys(text);
}

void retypeText(UITextField& field, const std::string& text) {
    UIViewPtr keep = field.sharedPtr();
    if (startEditing(field, "retype") && emptyWithBackspace(field, "retype")) typeKeys(text);
}

bool selectTab(UIWindow& window, const std::string& caption) {
    UIView* tab = last(findAll(window, [&](UIView& v) {
        auto* b = dynamic_cast<UIButton*>(&v);
        // A tab is a button tagged "tab" whose parent is a UITabBar, so a plain button with the
        // same title elsewhere is not taken.
        return b && v.stringTag() == "tab" && dynamic_cast<UITabBar*>(v.superview()) && b->currentTitle() == caption;
    }));
    if (!tab) return false;
    tap(*tab);
    return true;
}

bool selectSegment(UISegmentedControl& control, int index) {
    if (index < 0 || index >= control.numberOfSegments()) return false;
    const CGRect b = control.bounds();
    // Segments are taken to be equal in width. With bounds 300 wide and 3 segments, index 1 is
    // tapped at x = 150.
    const double w = b.width() / control.numberOfSegments();
    tapAt(control, {b.x() + w * (index + 0.5), b.midY()});
    return true;
}

bool selectSegment(UISegmentedControl& control, const std::string& title) {
    for (int i = 0; i < control.numberOfSegments(); ++i)
        if (control.titleForSegmentAtIndex(i) == title) return selectSegment(control, i);
    return false;
}

bool tapBarItem(UIWindow& window, const UIBarButtonItem& item) {
    const std::string title = item.displayTitle();
    std::vector<UIView*> bars = findAll(window, [](UIView& v) {
        return dynamic_cast<UINavigationBar*>(&v) || dynamic_cast<UIToolbar*>(&v);
    });
    UIView* found = nullptr;
    for (UIView* bar : bars) {
        for (UIView* v : findAll(*bar, [&](UIView& v) {
                 // An item with a custom view is matched by identity and nothing else.
                 if (item.customView()) return &v == item.customView().get();
                 auto* b = dynamic_cast<UIButton*>(&v);
                 // Only buttons sitting directly in the bar qualify, so buttons inside custom
                 // views never match.
                 if (!b || b->superview() != bar) return false;
                 if (item.image()) return b->currentImage() == item.image();
                 // Image items compare image pointers. Titled items need a non-empty title equal
                 // to the button's.
                 return !title.empty() && b->currentTitle() == title;
             }))
            found = v;
    }
    if (!found) return false;
    tap(*found);
    return true;
}

bool tapBack(UIWindow& window) {
    // The last navigation bar in walk order is the one whose "back" view is tapped.
    UIView* bar = last(findAll(window, [](UIView& v) { return dynamic_cast<UINavigationBar*>(&v) != nullptr; }));
    UIView* back = bar ? findById(*bar, "back") : nullptr;
    if (!back) return false;
    tap(*back);
    return true;
}

void search(UISearchBar& bar, const std::string& text) {
    UIViewPtr keep = bar.sharedPtr();
    // The field is emptied before typing, so the search is for exactly the given text.
    if (startEditing(bar.textField(), "search") && emptyWithBackspace(bar.textField(), "search")) typeKeys(text);
}

bool cancelSearch(UISearchBar& bar) {
    UIView* cancel = findById(bar, "cancel");
    if (!cancel) return false;
    tap(*cancel);
    return true;
}

UITableViewCellPtr cellAt(UITableView& table, int section, int row) {
    UIViewPtr keep = table.sharedPtr();
    table.layoutIfNeeded();
    // An out-of-range row answers null without failing, and each caller decides whether that is a
    // failure.
    if (section < 0 || section >= table.numberOfSections() || row < 0 || row >= table.numberOfRowsInSection(section))
        return nullptr;
    const std::string what = "row " + std::to_string(section) + "." + std::to_string(row);
    if (!reachable(table, what)) return nullptr;
    const NSIndexPath p = NSIndexPath::indexPathForRow(row, section);
    // Wheels the row into sight as a person would before asking for its cell, so the cell returned
    // is one on screen.
    if (!scrollIntoSight(table, table.rectForRowAtIndexPath(p), what)) return nullptr;
    table.layoutIfNeeded();
    return table.cellForRowAtIndexPath(p);
}

std::vector<std::string> rowTexts(UITableView& table, int section) {
    std::vector<std::string> out;
    table.layoutIfNeeded();
    for (int s = 0; s < table.numberOfSections(); ++s) {
        // A negative section reads every section.
        if (section >= 0 && s != section) continue;
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            // Each row is scrolled into sight to be read, so reading a long list moves it. A row
            // with no cell reads as empty.
            auto c = cellAt(table, s, r);
            out.push_back(c ? c->textLabel()->text() : std::string());
        }
    }
    return out;
}

void tapRow(UITableView& table, int section, int row) {
    auto c = cellAt(table, section, row);
    if (!c) {
        ADD_FAILURE() << "tap row " << section << "." << row << ": no such row on screen in " << describe(&table);
        return;
    }
    const CGRect b = c->bounds();
    // On the cell's left side, away from accessory buttons.
    tapAt(*c, {std::min(15.0, b.width() / 2), b.midY()});
}

void tapAccessory(UITableView& table, int section, int row) {
    auto c = cellAt(table, section, row);
    if (!c) {
        ADD_FAILURE() << "tap accessory of row " << section << "." << row << ": no such row on screen";
        return;
    }
    // A built-in accessory button tagged "accessoryButton" is tried first, then a custom accessory
    // view.
    if (UIView* b = findById(*c, "accessoryButton")) tap(*b);
    else if (c->accessoryView()) tap(*c->accessoryView());
    else ADD_FAILURE() << "tap accessory of row " << section << "." << row << ": the row has none";
}

namespace {

// Where a title of the table's section index is on screen; none when the
// index has no such title. The index stays put while the list scrolls.
std::optional<CGPoint> sectionIndexPointOf(UITableView& table, const std::string& title) {
    auto titles = table.sectionIndexTitles();
    if (!titles) return std::nullopt;
    auto it = std::find(titles->begin(), titles->end(), title);
    if (it == titles->end()) return std::nullopt;
    // The index is laid out against the table's bounds, and the title's position in the list picks
    // its rectangle.
    const CGRect r = paint::SectionIndexLayout(*titles, table.bounds()).rectOf(static_cast<std::size_t>(it - titles->begin()));
    return screenPointOf(table, {r.midX(), r.midY()});
}

// Whether a press there reaches that title of the table's index; a failure
// of the test saying what it reaches instead when not.
bool pressReachesIndexTitle(UITableView& table, CGPoint screen, const std::string& title, const char* what) {
    const TouchInput::Target hit = TouchInput::targetAt(screen);
    // Both the table and the title must match, so a press on a neighbouring title or another
    // table's index fails.
    if (hit.indexedTable == &table && hit.indexTitle == title) return true;
    ADD_FAILURE() << what << " \"" << title << "\": the press reaches " << describe(hit);
    return false;
}

}  // namespace

bool tapSectionIndex(UITableView& table, const std::string& title) {
    UIViewPtr keep = table.sharedPtr();
    if (!reachable(table, "tap the section index")) return false;
    const auto screen = sectionIndexPointOf(table, title);
    if (!screen || !pressReachesIndexTitle(table, *screen, title, "tap the section index")) return false;
    pressAt(*screen);
    releaseAt(*screen);
    return true;
}

bool dragAlongSectionIndex(UITableView& table, const std::vector<std::string>& titles,
                           const std::function<void(const std::string&)>& reached) {
    UIViewPtr keep = table.sharedPtr();
    // Every title is located before anything is pressed, so an unknown title answers false without
    // touching the screen.
    if (titles.empty() || !reachable(table, "drag along the section index")) return false;
    std::vector<CGPoint> points;
    for (const auto& title : titles) {
        const auto point = sectionIndexPointOf(table, title);
        if (!point) return false;
        points.push_back(*point);
    }
    if (!pressReachesIndexTitle(table, points[0], titles[0], "drag along the section index from")) return false;
    pressAt(points[0]);
    // reached is called each time the finger arrives on a title, the first time right after the
    // press.
    if (reached) reached(titles[0]);
    constexpr int kSteps = 4;
    for (std::size_t i = 1; i < points.size(); ++i) {
        for (int step = 1; step <= kSteps; ++step) {
            const double f = static_cast<double>(step) / kSteps;
            // The first three of the four moves to each title run 12 points left of the straight
            // line, and the fourth lands on the title exactly.
            const double drift = step < kSteps ? -12 : 0;
            input->touches.move({points[i - 1].x + (points[i].x - points[i - 1].x) * f + drift,
                                 points[i - 1].y + (points[i].y - points[i - 1].y) * f},
                                now());
        }
        if (reached) reached(titles[i]);
    }
    releaseAt(points.back());
    return true;
}

static void gather(UIViewController* c, std::vector<UIViewController*>& out) {
    // Controllers already gathered are skipped, so one reachable twice is listed once and cycles
    // end.
    if (!c || std::find(out.begin(), out.end(), c) != out.end()) return;
    out.push_back(c);
    if (auto* nav = dynamic_cast<UINavigationController*>(c))
        for (auto& child : nav->viewControllers()) gather(child.get(), out);
    if (auto* tabs = dynamic_cast<UITabBarController*>(c))
        for (auto& child : tabs->viewControllers()) gather(child.get(), out);
    // The modal comes after the children, so a presented screen follows its presenter.
    // screenOnWindow's last match is thus the most recently presented one.
    gather(c->modalViewController().get(), out);
}

std::vector<UIViewController*> allControllers(UIWindow& window) {
    std::vector<UIViewController*> out;
    gather(window.rootViewController().get(), out);
    // Screens presented over everything, each from a presenter of its own.
    for (const auto& layer : window.subviews()) gather(layer->viewController(), out);
    return out;
}

// Each call clears the recorded messages. With accepted false, the sender refuses every message
// and records none.
void allowTextMessages(bool accepted) {
    sentTexts.clear();
    MFMessageComposeViewController::setMessageSender(
        [accepted](const std::vector<std::string>& recipients, const std::string& body) {
            if (!accepted) return false;
            sentTexts.push_back({recipients, body});
            return true;
        });
}

void forbidTextMessages() { MFMessageComposeViewController::setMessageSender(nullptr); }

const std::vector<SentTextMessage>& sentTextMessages() { return sentTexts; }

bool finishComposer(UIWindow& window, MessageComposeResult result) {
    auto composer = presented<MFMessageComposeViewController>(window);
    if (!composer || !composer->topViewController()) return false;
    const auto& send = composer->topViewController()->navigationItem().rightBarButtonItem();
    const auto& cancel = composer->topViewController()->navigationItem().leftBarButtonItem();
    switch (result) {
        // Sent taps the right bar item and Cancelled the left one. A missing item answers false.
        case MessageComposeResultSent: return send && tapBarItem(window, *send);
        case MessageComposeResultCancelled: return cancel && tapBarItem(window, *cancel);
        case MessageComposeResultFailed:
            ADD_FAILURE() << "the composer reports no failure: a message nothing takes stays in it";
            return false;
    }
    return false;
}

std::vector<std::shared_ptr<UIModalPanel>> visiblePanels() { return UIModalPanel::visiblePanels(); }

std::shared_ptr<UIAlertView> topAlert() {
    auto all = visiblePanels();
    // Searched from the end, so the alert last in visiblePanels order is returned even when a
    // sheet comes after it.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<UIAlertView>(*it)) return a;
    return nullptr;
}

std::shared_ptr<UIActionSheet> topActionSheet() {
    auto all = visiblePanels();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<UIActionSheet>(*it)) return a;
    return nullptr;
}

bool answerPanel(int index) {
    auto all = visiblePanels();
    // Only the last panel is answered. An index outside its buttons answers false without failing
    // the test.
    if (all.empty() || index < 0 || index >= all.back()->numberOfButtons()) return false;
    auto panel = all.back();
    panel->layoutIfNeeded();
    // The panel's button for an index is found by a tag equal to that index.
    UIView* button = last(findAll(*panel, [&](UIView& v) { return dynamic_cast<UIButton*>(&v) && v.tag() == index; }));
    if (!button) {
        ADD_FAILURE() << "answer: " << describe(panel.get()) << " shows no button " << index << " ("
                      << panel->buttonTitleAtIndex(index) << ")";
        return false;
    }
    tap(*button);
    return true;
}

bool answerPanel(const std::string& title) {
    auto all = visiblePanels();
    if (all.empty()) return false;
    // The first button with that title is answered, through its index.
    for (int i = 0; i < all.back()->numberOfButtons(); ++i)
        if (all.back()->buttonTitleAtIndex(i) == title) return answerPanel(i);
    return false;
}

}  // namespace pv::test
