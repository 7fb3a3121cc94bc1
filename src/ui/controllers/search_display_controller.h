// The search bar and the search display: while searching, a second (plain)
// table shows the results; it shares the screen's data source and delegate,
// which tell the two tables apart by identity.
#pragma once

#include "ui/controllers/view_controller.h"
#include "ui/views/button.h"
#include "ui/views/table_view.h"
#include "ui/views/text_field.h"

namespace pv {

class UISearchBar;

class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(UISearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(UISearchBar&) {}
    virtual void searchBarTextDidEndEditing(UISearchBar&) {}
    virtual void searchBarTextDidChange(UISearchBar&, const std::string&) {}
    virtual void searchBarSearchButtonClicked(UISearchBar&) {}
    virtual void searchBarCancelButtonClicked(UISearchBar&) {}
};

// The bar's field is the text input: a tap on the bar edits it, its edits
// reach the delegate and the search display, Return is the search button.
// While a search is under way the bar shows a Cancel button.
class UISearchBar : public UIView {
public:
    explicit UISearchBar(const CGRect& frame = {0, 0, 320, 44});
    ~UISearchBar() override;
    std::string className() const override { return "UISearchBar"; }

    std::string text() const { return field_->text(); }
    // Sets the text and tells the delegate (as typing does).
    void setText(const std::string& text);
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool s);
    void setAutocorrectionType(UITextAutocorrectionType t) { field_->setAutocorrectionType(t); }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { field_->setAutocapitalizationType(t); }
    void setKeyboardType(UIKeyboardType k) { field_->setKeyboardType(k); }
    UITextField& textField() { return *field_; }
    UIButton& cancelButton() { return *cancel_; }
    UISearchBarDelegate* delegate() const { return delegate_; }
    void setDelegate(UISearchBarDelegate* d) { delegate_ = d; }

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void layoutSubviews() override;
    void touchesBegan(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;

    // Listeners inside the layer (the search display).
    std::function<void()> onBegin, onChange, onCancel, onWindowChange;

protected:
    void willLeaveWindow() override;
    void didMoveToWindow() override;
    void describe(Dictionary& out) const override;
    bool dumpsSubview(const UIView* v) const override { return v != field_.get() && v != cancel_.get(); }

private:
    class FieldDelegate;

    std::shared_ptr<UITextField> field_;
    std::shared_ptr<UIButton> cancel_;
    std::unique_ptr<FieldDelegate> fieldDelegate_;
    bool showsCancel_ = false;
    // The field was being edited when the bar left the window (its list
    // switched away for a moment): the search takes the keys back on return.
    bool resumeEditing_ = false;
    UISearchBarDelegate* delegate_ = nullptr;
};

class UISearchDisplayController;

class UISearchDisplayDelegate {
public:
    virtual ~UISearchDisplayDelegate() = default;
    virtual bool shouldReloadTableForSearchString(UISearchDisplayController&, const std::string&) { return true; }
    virtual void willBeginSearch(UISearchDisplayController&) {}
    virtual void didEndSearch(UISearchDisplayController&) {}
};

class UISearchDisplayController {
public:
    UISearchDisplayController(std::shared_ptr<UISearchBar> bar, UIViewController* contents);
    ~UISearchDisplayController();

    UISearchBar& searchBar() { return *bar_; }
    UIViewController* searchContentsController() const { return contents_; }
    std::shared_ptr<UITableView> searchResultsTableView() const { return results_; }
    void setSearchResultsDataSource(UITableViewDataSource* d) { results_->setDataSource(d); }
    void setSearchResultsDelegate(UITableViewDelegate* d) { results_->setDelegate(d); }
    UISearchDisplayDelegate* delegate() const { return delegate_; }
    void setDelegate(UISearchDisplayDelegate* d) { delegate_ = d; }
    bool isActive() const { return active_; }
    void setActive(bool active, bool animated = false);

private:
    void textChanged();
    // The results go with the screen they belong to: off with it when
    // another screen covers it, back when it shows again.
    void placeResults();

    std::shared_ptr<UISearchBar> bar_;
    UIViewController* contents_;
    std::shared_ptr<UITableView> results_;
    UISearchDisplayDelegate* delegate_ = nullptr;
    bool active_ = false;
};

}  // namespace pv
