#include "ui/controllers/search_display_controller.h"

namespace pv {

UISearchBar::UISearchBar(const CGRect& frame) : UIView(frame) {
    field_ = std::make_shared<UITextField>(CGRect(5, 7, frame.width() - 10, 30));
    field_->setStringTag("searchField");
    addSubview(field_);
}

void UISearchBar::setText(const std::string& t) {
    field_->setText(t);
    if (delegate_) delegate_->searchBarTextDidChange(*this, t);
    if (onChange) onChange();
}

bool UISearchBar::becomeFirstResponder() {
    if (delegate_ && !delegate_->searchBarShouldBeginEditing(*this)) return false;
    if (onBegin) onBegin();
    bool ok = field_->becomeFirstResponder();
    if (ok && delegate_) delegate_->searchBarTextDidBeginEditing(*this);
    return ok;
}

bool UISearchBar::resignFirstResponder() {
    bool ok = field_->resignFirstResponder();
    if (ok && delegate_) delegate_->searchBarTextDidEndEditing(*this);
    return ok;
}

void UISearchBar::userType(const std::string& t) {
    if (!field_->isEditing()) becomeFirstResponder();
    setText(t);
}

void UISearchBar::userSearch() {
    if (delegate_) delegate_->searchBarSearchButtonClicked(*this);
}

void UISearchBar::userCancel() {
    if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
    if (onCancel) onCancel();
}

void UISearchBar::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("text", field_->text());
    if (!field_->placeholder().empty()) d.set("placeholder", field_->placeholder());
}

UISearchDisplayController::UISearchDisplayController(std::shared_ptr<UISearchBar> bar, UIViewController* contents)
    : bar_(std::move(bar)), contents_(contents) {
    results_ = std::make_shared<UITableView>(UIScreen::mainScreen().applicationFrame(), UITableViewStyle::Plain);
    results_->setStringTag("searchResultsTableView");
    bar_->onBegin = [this] { setActive(true); };
    bar_->onChange = [this] { textChanged(); };
    bar_->onCancel = [this] { setActive(false); };
}

UISearchDisplayController::~UISearchDisplayController() {
    bar_->onBegin = nullptr;
    bar_->onChange = nullptr;
    bar_->onCancel = nullptr;
    if (results_->superview()) results_->removeFromSuperview();
}

void UISearchDisplayController::setActive(bool active, bool) {
    if (active == active_) return;
    active_ = active;
    if (active) {
        if (delegate_) delegate_->willBeginSearch(*this);
    } else {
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
    std::string t = bar_->text();
    bool reload = !delegate_ || delegate_->shouldReloadTableForSearchString(*this, t);
    if (t.empty()) {
        if (results_->superview()) results_->removeFromSuperview();
        return;
    }
    if (contents_ && contents_->isViewLoaded() && !results_->superview()) {
        UIViewPtr host = contents_->view();
        UIView* top = host->superview() ? host->superview() : host.get();
        CGRect f = host->frame();
        results_->setFrame(CGRect(f.x(), f.y() + 44, f.width(), std::max(0.0, f.height() - 44)));
        top->addSubview(results_);
    }
    if (reload) results_->reloadData();
}

}  // namespace pv
