// The person screen: a grouped table of one person's values (numbers, mail
// and web addresses, postal addresses, note) under the person's name. A tap
// on a value asks the delegate and then does what the value is for (dial,
// mail, open). With editing allowed an Edit button switches to editing:
// every value the person can hold gets a field to type into, each list an
// entry per value (its label picked from a list, removable) and a row that
// adds one. The user's changes go to a draft that reaches the record when
// editing ends; the address book is saved by whoever owns the screen.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/address_book.h"
#include "ui/addressbook/person_draft.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/label.h"

namespace pv {

class ABPersonViewController;
class UITextField;

class ABPersonViewControllerDelegate {
public:
    virtual ~ABPersonViewControllerDelegate() = default;
    // True lets the screen do what a tap on the value does by default.
    virtual bool personViewControllerShouldPerformDefaultActionForPerson(ABPersonViewController&,
                                                                         const ABRecordRef& person,
                                                                         ABPropertyID property,
                                                                         ABMultiValueIdentifier identifier) = 0;
};

class ABPersonViewController : public UITableViewController {
public:
    ABPersonViewController();
    std::string className() const override { return "ABPersonViewController"; }

    const ABRecordRef& displayedPerson() const { return person_; }
    void setDisplayedPerson(ABRecordRef person);
    // The handle the person belongs to, else one made on first use; none,
    // with why (when asked) filled by the failed open, when none can be made.
    ABAddressBookRef addressBook(Error* whyNot = nullptr);
    void setAddressBook(ABAddressBookRef book) { book_ = std::move(book); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows);
    ABPersonViewControllerDelegate* personViewDelegate() const { return delegate_; }
    void setPersonViewDelegate(ABPersonViewControllerDelegate* d) { delegate_ = d; }

    // Starting takes a draft of the person; ending writes it to the record.
    void setEditing(bool editing, bool animated) override;
    const PersonDraft* draft() const { return draft_ ? &*draft_ : nullptr; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSectionsInTableView(UITableView&) override { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

protected:
    // What a tap on the value does without a delegate's objection.
    virtual void performDefaultAction(ABPropertyID property, const Value& value);
    // Called after every change of the draft.
    virtual void draftChanged() {}
    // Rebuilds the rows from the draft or the record and reloads the table.
    void refresh();

private:
    enum class RowKind { Value, Field, Entry, Add };
    struct Row {
        RowKind kind;
        ABPropertyID property;
        ABMultiValueIdentifier identifier = kABMultiValueInvalidIdentifier;
        std::string label = {};
        std::string value = {};
        Value raw = {};
    };
    const Row* rowAt(const NSIndexPath& path) const;
    void rebuildRows();
    void rebuildEditingRows();
    UITableViewCellPtr fieldCell(const Row& row);
    UITableViewCellPtr entryCell(const Row& row);
    // Keeps the field's text in the draft as it is typed.
    void watchField(UITextField& field, std::function<void(const std::string&)> typed);

    // The user's edits.
    void typedValue(ABPropertyID property, const std::string& text);
    void typedEntry(ABPropertyID property, ABMultiValueIdentifier identifier, std::size_t part, const std::string& text);
    void addEntry(ABPropertyID property);
    void removeEntry(ABPropertyID property, ABMultiValueIdentifier identifier);
    void chooseLabel(ABPropertyID property, ABMultiValueIdentifier identifier);
    void edited(bool rowsChanged);
    void focusFirstField(const NSIndexPath& path);

    ABRecordRef person_;
    ABAddressBookRef book_;
    bool allowsEditing_ = false;
    ABPersonViewControllerDelegate* delegate_ = nullptr;
    std::optional<PersonDraft> draft_;
    std::vector<std::vector<Row>> sections_;
    std::shared_ptr<UILabel> nameLabel_;
};

// The text a value shows: an address as its lines, anything else as text.
std::string personValueText(const Value& value);

}  // namespace pv
