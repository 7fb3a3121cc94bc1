/*
 * Lays out and runs modal button panels. present puts a panel on a window and in a process-wide
 * list. Each layoutSubviews pass rebuilds the title, message and buttons, and the panel either
 * grows to fit or scrolls when too tall. A button's touch runs dismissWithClickedButtonIndex,
 * whose subclass hooks forward to the delegate. Alerts are centred and may pair two buttons;
 * sheets sit at the bottom at full width.
 */
#include "ui/views/alert_view.h"

#include <algorithm>
#include <cmath>

#include "ui/services/application.h"
#include "ui/services/screen.h"
#include "ui/views/touch_reach.h"
#include "ui/views/window.h"

namespace pv {

namespace {
// Panels shown and not yet dismissed, oldest first; the strong references keep a shown panel alive
// with no other owner.
std::vector<std::shared_ptr<UIModalPanel>>& panels() {
    static auto* v = new std::vector<std::shared_ptr<UIModalPanel>>;
    return *v;
}
}  // namespace

// Starts at 284 by 140; layoutSubviews then sets the height from the content.
UIModalPanel::UIModalPanel(std::string title) : UIView(CGRect(0, 0, 284, 140)), title_(std::move(title)) {}

std::string UIModalPanel::buttonTitleAtIndex(int i) const {
    return i >= 0 && i < numberOfButtons() ? buttons_[i] : std::string();
}

int UIModalPanel::addButtonWithTitle(const std::string& t) {
    buttons_.push_back(t);
    setNeedsLayout();
    // The new button's index, e.g. 2 after two earlier buttons; out-of-range lookups elsewhere
    // give an empty title.
    return numberOfButtons() - 1;
}

std::vector<std::shared_ptr<UIModalPanel>> UIModalPanel::visiblePanels() { return panels(); }

std::shared_ptr<UIModalPanel> UIModalPanel::frontPanel() {
    const auto& all = panels();
    // Only the newest panel is checked: if a later screen covers it, the result is null even when
    // older panels are uncovered.
    if (all.empty() || all.back()->isCovered()) return nullptr;
    return all.back();
}

// A screen presented after the panel (an incoming call) is drawn over it:
// covered where no touch could reach any of it, the rule keys go by.
bool UIModalPanel::isCovered() const { return superview() && !touchCouldReach(*this); }

void UIModalPanel::present(UIView* host) {
    auto self = std::static_pointer_cast<UIModalPanel>(shared_from_this());
    // A host with a window is replaced by that window, a host without one is used itself, and no
    // host falls back to the key window.
    UIView* window = host ? (host->window() ? static_cast<UIView*>(host->window()) : host) : nullptr;
    if (!window) window = UIApplication::sharedApplication().keyWindow();
    if (window) {
        setFrame(placementIn(window->bounds()));
        window->addSubview(self);
    }
    // With no window anywhere the panel joins no view, yet it is still marked visible and listed,
    // only once however often it is presented.
    visible_ = true;
    if (std::find(panels().begin(), panels().end(), self) == panels().end()) panels().push_back(self);
}

void UIModalPanel::dismissWithClickedButtonIndex(int index, bool) {
    // Keeps the panel alive while it leaves its superview and the list, which may hold its last
    // owners.
    auto self = std::static_pointer_cast<UIModalPanel>(shared_from_this());
    // The animated flag is ignored; the hooks run in a fixed order, so didDismiss sees the panel
    // off screen and unlisted.
    clicked(index);
    willDismiss(index);
    removeFromSuperview();
    visible_ = false;
    panels().erase(std::remove(panels().begin(), panels().end(), self), panels().end());
    didDismiss(index);
}

CGRect UIModalPanel::placementIn(const CGRect& b) const {
    const CGRect f = frame();
    // Centred: e.g. a 284 x 140 panel in 320 x 480 bounds lands at (18, 170).
    return {(b.width() - f.width()) / 2, (b.height() - f.height()) / 2, f.width(), f.height()};
}

CGRect UIActionSheet::placementIn(const CGRect& b) const {
    const CGRect f = frame();
    // Flush with the host's bottom and as wide as it; a later height change in layout keeps that
    // bottom edge.
    return {0, b.height() - f.height(), b.width(), f.height()};
}

namespace {
constexpr double kButtonHeight = 43;
constexpr double kButtonStep = 51;     // a button and the gap under it
constexpr double kBottomMargin = 4;    // under the last gap
constexpr double kAlertMargin = 10;    // an alert keeps off the screen's edges
}  // namespace

double UIModalPanel::maximumHeight() const {
    const CGRect host = superview() ? superview()->bounds() : UIScreen::mainScreen().bounds();
    // e.g. a 480-point host with the application frame starting at y 20 allows 480 − 20 − 20 =
    // 440.
    return host.height() - UIScreen::mainScreen().applicationFrame().minY() - 2 * kAlertMargin;
}

double UIActionSheet::maximumHeight() const {
    const CGRect host = superview() ? superview()->bounds() : UIScreen::mainScreen().bounds();
    // Same without the margins, e.g. 480 − 20 = 460.
    return host.height() - UIScreen::mainScreen().applicationFrame().minY();
}

UIViewPtr UIModalPanel::makeButton(int index, const CGRect& frame) {
    auto b = std::make_shared<UIButton>(frame);
    b->setTitle(buttons_[index], UIControlStateNormal);
    b->setTag(index);
    // Held weakly: the panel owns the button, so a strong capture would keep the panel alive; a
    // touch after the panel is gone does nothing.
    std::weak_ptr<UIView> weak = weak_from_this();
    b->addTarget(UIControlEventTouchUpInside, [weak, index](UIControl&, UIEvent*) {
        if (auto s = weak.lock()) static_cast<UIModalPanel*>(s.get())->dismissWithClickedButtonIndex(index, true);
    });
    return b;
}

// With into null this only measures, giving the y layout would reach: a title adds 26, a message
// its wrapped height plus 8; a title alone from 10 gives 36.
double UIModalPanel::addTexts(UIView* into, double y) {
    const double width = bounds().width();
    if (!title_.empty()) {
        if (into) {
            auto l = std::make_shared<UILabel>(CGRect(10, y, width - 20, 22));
            l->setText(title_);
            l->setBackgroundColor(std::nullopt);
            l->setStringTag("title");
            into->addSubview(l);
        }
        y += 26;
    }
    if (const std::string body = bodyText(); !body.empty()) {
        UIFont font = UIFont::systemFontOfSize(16);
        CGSize size = sizeWithFont(body, font, {width - 20, 0});
        if (into) {
            auto l = std::make_shared<UILabel>(CGRect(10, y, width - 20, size.height));
            l->setFont(font);
            l->setNumberOfLines(0);
            l->setText(body);
            l->setBackgroundColor(std::nullopt);
            l->setStringTag("message");
            into->addSubview(l);
        }
        y += size.height + 8;
    }
    return y;
}

void UIModalPanel::layoutSubviews() {
    // A list scrolled by the user stays where it was when laid out again.
    CGPoint scrolled;
    // Taken from the old list before every subview is removed, then clamped to the rebuilt list's
    // content.
    if (auto* old = scrollingList()) scrolled = old->contentOffset();
    auto copy = subviews();
    for (auto& s : copy) s->removeFromSuperview();
    const double width = bounds().width();
    const bool pair = buttonsSideBySide();
    const int rows = pair ? 1 : numberOfButtons();
    // Needed height, at least 60: a title and two paired buttons give 36 + 51 + 4 = 91; the same
    // with three buttons in rows gives 36 + 153 + 4 = 193.
    double height = std::max(addTexts(nullptr, 10) + rows * kButtonStep + kBottomMargin, 60.0);
    if (height <= maximumHeight()) {
        double y = addTexts(this, 10);
        // A pair splits the width minus three 10-point margins: with 284 each is 127 wide, and the
        // second sits at x 147.
        const double buttonWidth = pair ? (width - 30) / 2 : width - 20;
        for (int i = 0; i < numberOfButtons(); ++i) {
            const double x = pair && i == 1 ? 20 + buttonWidth : 10;
            addSubview(makeButton(i, CGRect(x, y, buttonWidth, kButtonHeight)));
            // In a pair only the last button moves y down, so both share one row.
            if (!pair || i == numberOfButtons() - 1) y += kButtonStep;
        }
    } else {
        // Too tall for the screen: as the platform does, the title, the
        // message and the buttons scroll in a list, one button per row, and
        // the cancel button stays in reach under it.
        height = maximumHeight();
        // Cancel is pinned under the list only when its index names an existing button; the list
        // then skips it.
        const bool pinCancel = cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons();
        // e.g. at height 440 the pinned cancel sits at 385, the list ends 8 points above it at
        // 377, and 12 points stay under the button.
        const double cancelTop = height - kBottomMargin - kButtonStep;
        const double gap = kButtonStep - kButtonHeight;
        auto list = std::make_shared<UIScrollView>(CGRect(0, 0, width, pinCancel ? cancelTop - gap : height));
        list->setStringTag("buttonList");
        double y = addTexts(list.get(), 10);
        for (int i = 0; i < numberOfButtons(); ++i) {
            if (pinCancel && i == cancelIndex_) continue;
            list->addSubview(makeButton(i, CGRect(10, y, width - 20, kButtonHeight)));
            y += kButtonStep;
        }
        list->setContentSize({width, y});
        list->setContentOffset(list->clampedContentOffset(scrolled));
        addSubview(list);
        if (pinCancel) addSubview(makeButton(cancelIndex_, CGRect(10, cancelTop, width - 20, kButtonHeight)));
    }
    // The panel grows or shrinks to what it holds, about the same centre
    // (an alert) or the same bottom edge (a sheet).
    const CGRect f = frame();
    // Differences of half a point or less leave the frame alone; an alert at y 170, 140 tall,
    // shrinking to 91 moves to y 194.5 to keep its centre.
    if (std::fabs(f.height() - height) > 0.5) {
        const bool sheet = dynamic_cast<const UIActionSheet*>(this) != nullptr;
        const double top = sheet ? f.maxY() - height : f.midY() - height / 2;
        setFrame(CGRect(f.x(), top, f.width(), height));
    }
}

UIScrollView* UIModalPanel::scrollingList() const {
    // Layout adds a scroll view only for a panel too tall, so the first one found is that list.
    for (const auto& s : subviews())
        if (auto* list = dynamic_cast<UIScrollView*>(s.get())) return list;
    return nullptr;
}

UIModalPanel* panelHolding(const UIView& view) {
    UIView* parent = view.superview();
    if (parent && dynamic_cast<UIScrollView*>(parent)) parent = parent->superview();
    return dynamic_cast<UIModalPanel*>(parent);
}

void UIModalPanel::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("title", title_);
    Array b;
    for (auto& t : buttons_) b.push_back(t);
    d.set("buttons", b);
    d.set("cancelButtonIndex", cancelIndex_);
}

UIAlertView::UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate,
                         std::optional<std::string> cancel, std::vector<std::string> others)
    : UIModalPanel(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    // Cancel, when given, takes index 0 and the other buttons follow, which firstOtherButtonIndex
    // relies on.
    if (cancel) cancelIndex_ = addButtonWithTitle(*cancel);
    for (auto& o : others) addButtonWithTitle(o);
}

void UIAlertView::show() { present(nullptr); }
void UIAlertView::clicked(int i) {
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, i);
}
void UIAlertView::willDismiss(int i) {
    if (delegate_) delegate_->alertViewWillDismissWithButtonIndex(*this, i);
}
void UIAlertView::didDismiss(int i) {
    if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, i);
}

void UIAlertView::describe(Dictionary& d) const {
    UIModalPanel::describe(d);
    d.set("message", message_);
}

UIActionSheet::UIActionSheet(std::string title, UIActionSheetDelegate* delegate, std::optional<std::string> cancel,
                             std::optional<std::string> destructive, std::vector<std::string> others)
    : UIModalPanel(std::move(title)), delegate_(delegate) {
    // Destructive first, then the others, cancel last: all three kinds with two others give
    // indices 0, 1 and 2 to destructive and others, and 3 to cancel.
    if (destructive) destructiveIndex_ = addButtonWithTitle(*destructive);
    for (auto& o : others) {
        int i = addButtonWithTitle(o);
        if (firstOther_ < 0) firstOther_ = i;
    }
    if (cancel) cancelIndex_ = addButtonWithTitle(*cancel);
    // 60 plus 51 per button, e.g. 213 for three; layoutSubviews then fits it to the content.
    setFrame(CGRect(0, 0, 320, 60.0 + 51 * numberOfButtons()));
}

void UIActionSheet::showInView(UIView* view) {
    shownFrom_ = "view";
    present(view);
}
void UIActionSheet::showFromTabBar(UIView* bar) {
    shownFrom_ = "tabBar";
    present(bar);
}
void UIActionSheet::showFromToolbar(UIView* bar) {
    shownFrom_ = "toolbar";
    present(bar);
}

void UIActionSheet::clicked(int i) {
    if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, i);
}
void UIActionSheet::willDismiss(int i) {
    if (delegate_) delegate_->actionSheetWillDismissWithButtonIndex(*this, i);
}
void UIActionSheet::didDismiss(int i) {
    if (delegate_) delegate_->actionSheetDidDismissWithButtonIndex(*this, i);
}

void UIActionSheet::describe(Dictionary& d) const {
    UIModalPanel::describe(d);
    if (destructiveIndex_ >= 0) d.set("destructiveButtonIndex", destructiveIndex_);
    // Left out when there is no destructive button or the sheet was never shown.
    if (!shownFrom_.empty()) d.set("shownFrom", shownFrom_);
}

}  // namespace pv
