// The new-person screen: the person screen editing a new person (blank, or
// filled in by the caller) under Cancel and Done. Done adds the person to
// the address book and saves it; either way the delegate is told, with the
// saved person or with none, and takes the screen away.
#pragma once

#include "ui/addressbook/person_view_controller.h"

namespace pv {

class ABNewPersonViewController;

class ABNewPersonViewControllerDelegate {
public:
    virtual ~ABNewPersonViewControllerDelegate() = default;
    // person: the saved person, or null when the user cancelled (or the
    // address book could not be saved).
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

    ABNewPersonViewControllerDelegate* delegate_ = nullptr;
    UIBarButtonItemPtr doneItem_;
    bool completed_ = false;
};

}  // namespace pv
