/*
 * Modal panels and their two kinds, alerts and action sheets. A panel collects button titles, and
 * present centers it in a window and adds it there. A process-wide list keeps the panel alive
 * until a button dismisses it. Dismissal runs the clicked, willDismiss and didDismiss hooks in
 * that order, and each subclass forwards them to its delegate. Layout rebuilds the title label and
 * the buttons from scratch each time.
 */
#include "platform/ui/views/alert_view.h"

#include <algorithm>

#include "platform/ui/services/application.h"
#include "platform/ui/views/window.h"

namespace pv {

namespace {
// Heap-allocated and never freed, so the list outlives static destruction. Its shared_ptrs keep
// every presented panel alive after its creator drops it, until dismissal erases it.
std::vector<std::shared_ptr<UIModalPanel>>& panels() {
    static auto* v = new std::vector<std::shared_ptr<UIModalPanel>>;
    return *v;
}
}  // namespace

UIModalPanel::UIModalPanel(std::string title) : UIView(CGRect(0, 0, 284, 140)), title_(std::move(title)) {}

std::string UIModalPanel::buttonTitleAtIndex(int i) const {
    return i >= 0 && i < numberOfButtons() ? buttons_[i] : std::string();
}

// The returned index is the button's position in buttons_: 0 for the first title, 1 for the next.
// That index is what clicks and the delegates report.
int UIModalPanel::addButtonWithTitle(const std::string& t) {
    buttons_.push_back(t);
    setNeedsLayout();
    return numberOfButtons() - 1;
}

std::vector<std::shared_ptr<UIModalPanel>> UIModalPanel::visiblePanels() { return panels(); }

// shared_from_this requires that a shared_ptr already owns the panel.
void UIModalPanel::present(UIView* host) {
    auto self = std::static_pointer_cast<UIModalPanel>(shared_from_this());
    // The host's window is used, else the host itself, else the key window. With none of these,
    // the panel is still marked visible and listed but is added to no view.
    UIView* window = host ? (host->window() ? static_cast<UIView*>(host->window()) : host) : nullptr;
    if (!window) window = UIApplication::sharedApplication().keyWindow();
    if (window) {
        CGRect b = window->bounds();
        // Centering: a 284×140 panel in a 320×480 window lands at (18, 170).
        setFrame(CGRect((b.width() - frame().width()) / 2, (b.height() - frame().height()) / 2, frame().width(), frame().height()));
        window->addSubview(self);
    }
    visible_ = true;
    // Presenting twice does not add a second list entry.
    if (std::find(panels().begin(), panels().end(), self) == panels().end()) panels().push_back(self);
}

void UIModalPanel::dismissWithClickedButtonIndex(int index, bool) {
    // self keeps the panel alive through removeFromSuperview and the erase. Without it, the last
    // reference could go there, and didDismiss would run on a freed panel.
    auto self = std::static_pointer_cast<UIModalPanel>(shared_from_this());
    clicked(index);
    willDismiss(index);
    removeFromSuperview();
    visible_ = false;
    panels().erase(std::remove(panels().begin(), panels().end(), self), panels().end());
    didDismiss(index);
}

void UIModalPanel::layoutSubviews() {
    // The loop iterates over a copy because removeFromSuperview changes subviews(). With a title
    // and two buttons, the buttons land at y 36 and 87.
    auto copy = subviews();
    for (auto& s : copy) s->removeFromSuperview();
    double y = 10;
    if (!title_.empty()) {
        auto l = std::make_shared<UILabel>(CGRect(10, y, bounds().width() - 20, 22));
        l->setText(title_);
        l->setStringTag("title");
        addSubview(l);
        y += 26;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = std::make_shared<UIButton>(CGRect(10, y, bounds().width() - 20, 43));
        b->setTitle(buttons_[i], UIControlStateNormal);
        b->setTag(i);
        // A weak capture avoids a cycle in which the panel owns a button whose handler owns the
        // panel.
        std::weak_ptr<UIView> weak = weak_from_this();
        b->addTarget(UIControlEventTouchUpInside, [weak, i](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) static_cast<UIModalPanel*>(s.get())->dismissWithClickedButtonIndex(i, true);
        });
        addSubview(b);
        y += 51;
    }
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
    // The alert's cancel button, when given, is index 0, and the other buttons follow it.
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
    // The order is destructive, then the others, then cancel. With all three kinds and two others,
    // the indices are 0, 1–2 and 3, and firstOther_ is 1.
    if (destructive) destructiveIndex_ = addButtonWithTitle(*destructive);
    for (auto& o : others) {
        int i = addButtonWithTitle(o);
        if (firstOther_ < 0) firstOther_ = i;
    }
    if (cancel) cancelIndex_ = addButtonWithTitle(*cancel);
    // 60 points plus 51 per button, so four buttons give a 320×264 sheet. present then centers
    // this frame.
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
    // Indices and origin are included only when they have been set.
    if (destructiveIndex_ >= 0) d.set("destructiveButtonIndex", destructiveIndex_);
    if (!shownFrom_.empty()) d.set("shownFrom", shownFrom_);
}

}  // namespace pv
