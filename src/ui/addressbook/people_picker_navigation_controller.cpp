/*
 * A navigation controller whose root is the List of all people. Tapping a person asks the delegate
 * and, if allowed, pushes a person screen whose value taps reach the delegate through PersonRelay.
 * The address book is opened on first need and kept in book_, which the list and every person
 * screen share. Cancel on either screen calls cancel(), which only tells the delegate.
 */
#include "ui/addressbook/people_picker_navigation_controller.h"

#include <algorithm>

#include "core/log.h"
#include "platform/services/system_strings.h"

namespace pv {

// The list of people: one row per person, by composite name.
class ABPeoplePickerNavigationController::List : public UITableViewController {
public:
    // picker_ refers to the navigation controller whose constructor creates this list.
    explicit List(ABPeoplePickerNavigationController& picker) : picker_(picker) {
        setTitle(localizedSystemString("All Contacts"));
        navigationItem().setRightBarButtonItem(
            UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { picker_.cancel(); }));
    }
    std::string className() const override { return "ABPeoplePickerList"; }

    void viewWillAppear(bool animated) override {
        // The people are fetched again each time the list comes into view, and the table is
        // reloaded before the base class runs.
        people_ = picker_.people();
        tableView()->reloadData();
        UITableViewController::viewWillAppear(animated);
    }
    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(people_.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("ABPersonCell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "ABPersonCell");
        // An empty composite name shows "No Name" instead of a blank row.
        const std::string name = ABRecordCopyCompositeName(people_.at(static_cast<std::size_t>(path.row())));
        cell->textLabel()->setText(name.empty() ? localizedSystemString("No Name") : name);
        return cell;
    }
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override {
        table.deselectRowAtIndexPath(path, true);
        // The delegate may close the picker.
        const ABRecordRef person = people_.at(static_cast<std::size_t>(path.row()));
        picker_.pickPerson(person);
    }

private:
    ABPeoplePickerNavigationController& picker_;
    std::vector<ABRecordRef> people_;
};

// Passes the person screen's value picks to the picker's delegate.
class ABPeoplePickerNavigationController::PersonRelay : public ABPersonViewControllerDelegate {
public:
    explicit PersonRelay(ABPeoplePickerNavigationController& picker) : picker_(picker) {}
    bool personViewControllerShouldPerformDefaultActionForPerson(ABPersonViewController&, const ABRecordRef& person,
                                                                 ABPropertyID property,
                                                                 ABMultiValueIdentifier identifier) override {
        // With no delegate, every value tap gets the default action; otherwise the delegate's
        // answer decides.
        auto* d = picker_.delegate_;
        return !d || d->peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(picker_, person, property,
                                                                                           identifier);
    }

private:
    ABPeoplePickerNavigationController& picker_;
};

ABPeoplePickerNavigationController::ABPeoplePickerNavigationController()
    : relay_(std::make_unique<PersonRelay>(*this)) {
    // The list is the root screen and is pushed without animation.
    pushViewController(std::make_shared<List>(*this), false);
}

ABPeoplePickerNavigationController::~ABPeoplePickerNavigationController() = default;

ABAddressBookRef ABPeoplePickerNavigationController::addressBook(Error* whyNot) {
    // The book is created on the first call only. A failure is logged and leaves book_ null, so
    // the next call tries again. whyNot is filled only by a call that tried and failed.
    if (!book_) {
        Error error;
        book_ = ABAddressBookCreate(&error);
        if (!book_) log::error("address book unavailable: " + error.localizedDescription());
        if (!book_ && whyNot) *whyNot = std::move(error);
    }
    return book_;
}

std::vector<ABRecordRef> ABPeoplePickerNavigationController::people() {
    const ABAddressBookRef book = addressBook();
    if (!book) return {};
    std::vector<ABRecordRef> all = ABAddressBookCopyArrayOfAllPeople(book);
    // A last-name-first display format sorts people by last name; every other format sorts by
    // first name.
    const ABPersonSortOrdering ordering = ABPersonGetCompositeNameFormat() == kABPersonCompositeNameFormatLastNameFirst
                                              ? kABPersonSortByLastName
                                              : kABPersonSortByFirstName;
    // stable_sort keeps people whose names compare equal in the order the book returned them.
    std::stable_sort(all.begin(), all.end(), [ordering](const ABRecordRef& a, const ABRecordRef& b) {
        return ABPersonComparePeopleByName(a, b, ordering) < 0;
    });
    return all;
}

void ABPeoplePickerNavigationController::pickPerson(const ABRecordRef& person) {
    // keep holds the picker alive while the delegate runs, since the delegate may dismiss it.
    auto keep = weak_from_this().lock();
    // A delegate that returns false keeps the list and pushes nothing. With no delegate, the
    // person screen always follows.
    if (delegate_ && !delegate_->peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(*this, person))
        return;
    auto screen = std::make_shared<ABPersonViewController>();
    // The person screen uses the picker's book, which may still be null if it could not be opened.
    screen->setAddressBook(addressBook());
    screen->setDisplayedPerson(person);
    // relay_ is owned by the picker and handed out as a raw pointer, so the screen's delegate
    // lives exactly as long as the picker.
    screen->setPersonViewDelegate(relay_.get());
    // Cancel stays at hand on the person's screen too, as on the list.
    screen->navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { cancel(); }));
    pushViewController(screen, true);
}

void ABPeoplePickerNavigationController::cancel() {
    // cancel() only informs the delegate; taking the picker away is left to it.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->peoplePickerNavigationControllerDidCancel(*this);
}

}  // namespace pv
