// The new-person screen: the person screen editing a new person (blank, or
// filled in by the caller) under Cancel and Done. Done adds the person to
// the address book, saves it and tells the delegate, which takes the screen
// away; Cancel tells it with no person. While another program holds the
// book the save waits (Done waits with it, the window goes on); a save that
// fails is said in an alert and leaves the screen as it was.
#pragma once

#include <memory>

#include "platform/addressbook/address_book_pending_save.h"
#include "ui/addressbook/person_view_controller.h"
#include "ui/views/alert_view.h"

namespace pv {

class ABNewPersonViewController;

class ABNewPersonViewControllerDelegate {
public:
    virtual ~ABNewPersonViewControllerDelegate() = default;
    // person: the saved person, or null when the user cancelled.
    virtual void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&,
                                                                 const ABRecordRef& person) = 0;
};

class ABNewPersonViewController : public ABPersonViewController {
public:
    ABNewPersonViewController();
    std::string className() const override { return "ABNewPersonViewController"; }

    ABNewPersonViewControllerDelegate* newPersonViewDelegate() const { return delegate_; }
    void setNewPersonViewDelegate(ABNewPersonViewControllerDelegate* d) { delegate_ = d; }

    // The bar buttons.
    void done();
    void cancel();

    void viewDidLoad() override;

protected:
    void draftChanged() override;

private:
    void complete(const ABRecordRef& person);
    bool isSaving() const;
    void saveFailed(const Error& failure);

    ABNewPersonViewControllerDelegate* delegate_ = nullptr;
    UIBarButtonItemPtr doneItem_;
    std::shared_ptr<ABPendingSave> save_;
    std::shared_ptr<UIAlertView> saveFailure_;
    bool completed_ = false;
};

}  // namespace pv
