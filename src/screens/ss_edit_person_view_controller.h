// The contact editor the detail screen presents: the platform's person
// screen, editing from the start; Done saves the address book and closes
// it, Cancel closes it without saving. While another program holds the book
// the save waits without holding up the window; a save that fails is said,
// and the edits stay on screen.
#pragma once

#include <memory>

#include "platform/addressbook/address_book_pending_save.h"
#include "ui/addressbook/person_view_controller.h"
#include "ui/views/alert_view.h"

namespace pv {

class SSEditPersonViewController : public ABPersonViewController {
public:
    SSEditPersonViewController();
    std::string className() const override { return "SSEditPersonViewController"; }

    void viewDidLoad() override;
    void setEditing(bool editing, bool animated) override;

private:
    bool isSaving() const;
    void saveFailed(const Error& failure);
    void cancel();

    std::shared_ptr<ABPendingSave> save_;
    std::shared_ptr<UIAlertView> saveFailure_;
};

}  // namespace pv
