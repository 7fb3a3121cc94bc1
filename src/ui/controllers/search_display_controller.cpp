/*
 * UISearchBar wraps a text field and a hidden Cancel button and passes the field's events to its
 * delegate and to the onBegin, onChange, onCancel and onWindowChange hooks.
 * UISearchDisplayController sets those hooks when built and clears them when destroyed, since they
 * keep a raw this: editing that begins activates the search, text changes place and reload the
 * results table, and Cancel ends the search. The results table sits over the contents screen's
 * view only while the search is active, the text is not empty and the bar is in a window.
 */
#include "ui/controllers/search_display_controller.h"

#include "ui/input/section_index.h"

namespace pv {

namespace {
constexpr double kCancelWidth = 60;
}  // namespace

// The field asks the bar before editing and on Return.
class UISearchBar::FieldDelegate : public UITextFieldDelegate {
public:
    // Holds the bar by reference; the bar's destructor takes this delegate off the field.
    explicit FieldDelegate(UISearchBar& bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(UITextField&) override {
        // With no delegate, editing may always begin.
        return !bar_.delegate_ || bar_.delegate_->searchBarShouldBeginEditing(bar_);
    }
    bool textFieldShouldReturn(UITextField& field) override {
        if (bar_.delegate_) bar_.delegate_->searchBarSearchButtonClicked(bar_);
        // The keyboard goes; the results stay.
        field.resignFirstResponder();
        return true;
    }

private:
    UISearchBar& bar_;
};

UISearchBar::UISearchBar(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::colorWithRed(0.69, 0.74, 0.79, 1));
    field_ = std::make_shared<UITextField>(CGRect(5, 7, frame.width() - 10, 30));
    field_->setStringTag("searchField");
    field_->setBorderStyle(UITextBorderStyle::RoundedRect);
    field_->setFont(UIFont::systemFontOfSize(14));
    field_->setReturnKeyType(UIReturnKeyType::Search);
    fieldDelegate_ = std::make_unique<FieldDelegate>(*this);
    field_->setDelegate(fieldDelegate_.get());
    field_->addTarget(UIControlEventEditingDidBegin, [this](UIControl&, UIEvent*) {
        // onBegin runs first, so the search is active and Cancel shown before the delegate hears
        // editing began.
        if (onBegin) onBegin();
        if (delegate_) delegate_->searchBarTextDidBeginEditing(*this);
    });
    field_->addTarget(UIControlEventEditingChanged, [this](UIControl&, UIEvent*) {
        // The delegate hears the new text before onChange lets the controller place and reload
        // results.
        if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
        if (onChange) onChange();
    });
    field_->addTarget(UIControlEventEditingDidEnd, [this](UIControl&, UIEvent*) {
        if (delegate_) delegate_->searchBarTextDidEndEditing(*this);
    });
    addSubview(field_);

    cancel_ = std::make_shared<UIButton>();
    cancel_->setTitle("取消", UIControlStateNormal);
    cancel_->titleLabel().setFont(UIFont::boldSystemFontOfSize(12));
    cancel_->setBackgroundColor(UIColor::colorWithRed(0.45, 0.52, 0.60, 1));
    cancel_->layer().cornerRadius = 5;
    cancel_->setStringTag("cancel");
    cancel_->setHidden(true);
    cancel_->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) {
        // The strong reference keeps the bar alive while the delegate or onCancel may take it out
        // of its superview.
        UIViewPtr keep = sharedPtr();
        if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
        if (onCancel) onCancel();
    });
    addSubview(cancel_);
}

// The field is a shared view that can outlive the bar, so it must not keep a pointer to the
// destroyed FieldDelegate.
UISearchBar::~UISearchBar() { field_->setDelegate(nullptr); }

// Set from code, the text is reported as typing is, so it can activate a search through onChange.
void UISearchBar::setText(const std::string& t) {
    field_->setText(t);
    if (delegate_) delegate_->searchBarTextDidChange(*this, t);
    if (onChange) onChange();
}

void UISearchBar::setShowsCancelButton(bool s) {
    showsCancel_ = s;
    cancel_->setHidden(!s);
    setNeedsLayout();
    setNeedsDisplay();
}

void UISearchBar::layoutSubviews() {
    const CGRect b = bounds();
    // At the head of a table with a section index, the index column stays free.
    auto* table = dynamic_cast<UITableView*>(superview());
    const auto titles = table ? table->sectionIndexTitles() : std::nullopt;
    // The right margin is 5, plus the index column's width when a table holding the bar shows
    // index titles.
    const double right = b.width() - (titles && !titles->empty() ? paint::SectionIndexLayout::kWidth : 0) - 5;
    // With width 320, no index and Cancel shown: right is 315, the field runs 245 from x 5, and
    // Cancel takes 255 to 315.
    const double fieldWidth = right - 5 - (showsCancel_ ? kCancelWidth + 5 : 0);
    field_->setFrame(CGRect(5, (b.height() - 30) / 2, std::max(0.0, fieldWidth), 30));
    cancel_->setFrame(CGRect(right - kCancelWidth, (b.height() - 30) / 2, kCancelWidth, 30));
}

// A touch on the bar around the field edits the field too; the touch
// goes no further (the table under the bar is not tapped).
void UISearchBar::touchesBegan(const std::vector<UITouch*>&, UIEvent&) {}

void UISearchBar::touchesEnded(const std::vector<UITouch*>& touches, UIEvent&) {
    // Only the first touch counts, and only when it ends inside the bar.
    if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

// Remembers whether the field was editing when the bar left its window.
void UISearchBar::willLeaveWindow() { resumeEditing_ = field_->isFirstResponder(); }

void UISearchBar::didMoveToWindow() {
    if (onWindowChange) onWindowChange();
    if (!window()) return;
    // Editing resumes on return only when it was editing and Cancel still shows, that is while a
    // search runs; the flag is cleared either way.
    const bool resume = resumeEditing_ && showsCancel_;
    resumeEditing_ = false;
    if (resume) field_->becomeFirstResponder();
}

bool UISearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

bool UISearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void UISearchBar::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("text", field_->text());
    if (!field_->placeholder().empty()) d.set("placeholder", field_->placeholder());
    if (showsCancel_) d.set("showsCancelButton", true);
}

UISearchDisplayController::UISearchDisplayController(std::shared_ptr<UISearchBar> bar, UIViewController* contents)
    : bar_(std::move(bar)), contents_(contents) {
    // The results table starts at the application frame; placeResults sets its real frame.
    results_ = std::make_shared<UITableView>(UIScreen::mainScreen().applicationFrame(), UITableViewStyle::Plain);
    results_->setStringTag("searchResultsTableView");
    bar_->onBegin = [this] { setActive(true); };
    bar_->onChange = [this] { textChanged(); };
    bar_->onCancel = [this] { setActive(false); };
    bar_->onWindowChange = [this] { placeResults(); };
}

UISearchDisplayController::~UISearchDisplayController() {
    bar_->onBegin = nullptr;
    bar_->onChange = nullptr;
    bar_->onCancel = nullptr;
    bar_->onWindowChange = nullptr;
    // A search still active when this goes gives the table back its index.
    if (auto* table = dynamic_cast<UITableView*>(bar_->superview()); table && active_) table->setSectionIndexHidden(false);
    if (results_->superview()) results_->removeFromSuperview();
}

void UISearchDisplayController::setActive(bool active, bool) {
    // The animated flag is not used; asking for the state already held does nothing.
    if (active == active_) return;
    active_ = active;
    // The index of the table under the search goes while the search runs.
    if (auto* table = dynamic_cast<UITableView*>(bar_->superview())) table->setSectionIndexHidden(active);
    bar_->setShowsCancelButton(active);
    if (active) {
        if (delegate_) delegate_->willBeginSearch(*this);
    } else {
        // Clearing through the field, not the bar's setText, sends no text change, so onChange
        // cannot start the search again.
        bar_->textField().setText("");
        bar_->resignFirstResponder();
        if (results_->superview()) results_->removeFromSuperview();
        if (delegate_) delegate_->didEndSearch(*this);
    }
}

// The results table shows once there is text, and reloads on each change
// unless the delegate says not to.
void UISearchDisplayController::textChanged() {
    if (!active_) setActive(true);
    // The delegate is asked on every change, even for empty text, but a reload happens only when
    // text is present.
    const bool reload = !delegate_ || delegate_->shouldReloadTableForSearchString(*this, bar_->text());
    placeResults();
    if (reload && !bar_->text().empty()) results_->reloadData();
}

void UISearchDisplayController::placeResults() {
    const bool wanted = active_ && !bar_->text().empty() && bar_->window() && contents_ && contents_->isViewLoaded();
    if (!wanted) {
        if (results_->superview()) results_->removeFromSuperview();
        return;
    }
    // A table already placed is not moved, even if the host's frame has changed since.
    if (results_->superview()) return;
    UIViewPtr host = contents_->view();
    UIView* top = host->superview() ? host->superview() : host.get();
    CGRect f = host->frame();
    // Covers the host below its top 44 points: a host at (0, 0, 320, 416) gives (0, 44, 320, 372),
    // clamped to zero height.
    results_->setFrame(CGRect(f.x(), f.y() + 44, f.width(), std::max(0.0, f.height() - 44)));
    top->addSubview(results_);
}

}  // namespace pv
