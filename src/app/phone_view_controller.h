// The dial-pad tab: a number display, the twelve-key keypad and a row of
// buttons (add to contacts or cellular call, call, delete). The display
// names the friend or contact the typed number belongs to, and its corner
// shows the line's registration state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lcd_view.h"
#include "app/phone_pad.h"
#include "foundation/extensions/phone_number_formatter.h"
#include "platform/addressbook/address_book_save_queue.h"
#include "ui/addressbook/new_person_view_controller.h"
#include "ui/addressbook/people_picker_navigation_controller.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/text_field.h"
#include "screens/app_shell.h"

namespace pv {

// Implements the delegate interfaces of the text field, the action sheet, both address-book
// screens and the keypad, so their callbacks arrive here as the overrides declared below.
class PhoneViewController : public UIViewController,
                            public PhoneCallDelegateHolder,
                            public UITextFieldDelegate,
                            public UIActionSheetDelegate,
                            public ABNewPersonViewControllerDelegate,
                            public ABPeoplePickerNavigationControllerDelegate,
                            public PhonePadDelegate {
public:
    // The default for forbiddenChars_, which copies it at construction, so each controller holds
    // its own modifiable string.
    static constexpr const char* kForbiddenChars = ",;/?:&=+$";

    // Title "拨号盘", tab image "Dial.png".
    PhoneViewController();
    ~PhoneViewController() override;
    std::string className() const override { return "PhoneViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The computer's keyboard: digits, "*" and "#" press the keypad's keys,
    // Backspace the delete button, Return the call button.
    bool keyPressed(const UIKeyPress& key) override;

    // Keypad.
    void phonePadAppendString(PhonePad&, const std::string& key) override;
    void phonePadReplaceLastDigitWithString(PhonePad&, const std::string& replacement) override;

    // Buttons.
    void callButtonPressed();
    void gsmCallButtonPressed();
    void addButtonPressed();
    void deleteButtonPressed();
    void deleteButtonReleased();
    void deleteRepeat();
    void stopTimer();

    void ShowSceenNameByPhoneNumber(const std::string& number);
    void addNewPerson();
    void cancelAddPerson();

    // Address-book screens.
    void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&, const ABRecordRef& person) override;
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(ABPeoplePickerNavigationController&,
                                                                            const ABRecordRef& person) override;
    // Always answers false, so the picker is told not to continue after the user picks a single
    // property of a person.
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(ABPeoplePickerNavigationController&,
                                                                            const ABRecordRef&, ABPropertyID,
                                                                            ABMultiValueIdentifier) override {
        return false;
    }
    void peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController&) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) override;

    void processRegState(const Notification& n);
    void reachabilityChanged(const Notification& n);

    // The field never opens the system keyboard; the rest serves a keyboard it never shows.
    bool textFieldShouldBeginEditing(UITextField&) override { return false; }
    bool textFieldShouldReturn(UITextField& field) override;
    bool shouldChangeCharactersInRange(UITextField& field, NSRange range, const std::string& replacement) override;
    void keyboardWillShow(const Notification& n);
    void keyboardWillHide(const Notification& n);


    // Each accessor returns a reference to the stored pointer, so no reference count changes.
    // Callers see null for any member not yet assigned, because a default-constructed shared_ptr
    // is empty.
    const std::shared_ptr<UITextField>& phoneLabel() const { return phoneLabel_; }
    const std::shared_ptr<AbsLCDView>& lcd() const { return lcd_; }
    const std::shared_ptr<DialerPhonePad>& pad() const { return pad_; }
    const std::shared_ptr<UIButton>& addContactButton() const { return addContactButton_; }
    const std::shared_ptr<UIButton>& gsmCallButton() const { return gsmCallButton_; }
    const std::shared_ptr<UIButton>& callButton() const { return callButton_; }
    const std::shared_ptr<UIButton>& deleteButton() const { return deleteButton_; }
    // Returned by reference, so it reflects later changes for as long as the caller holds it.
    const std::string& sipNumber() const { return sipNumber_; }
    // An empty optional means no number is held, which is kept apart from an empty string.
    const std::optional<std::string>& lastNumber() const { return lastNumber_; }
    // The display's background image name ("lcd_top.png" or "lcd_top_simple.png").
    const std::string& lcdBackground() const { return lcdBackground_; }

private:
    void setLcdBackground(const std::string& image);
    void setCallButtonsEnabled(bool enabled);
    UIView* tabBarView() const;
    void numberNotAdded(const Error& failure);

    // A text field, not a label, despite its name; the field's delegate rules above stop it from
    // ever opening the system keyboard.
    std::shared_ptr<UITextField> phoneLabel_;
    std::string sipNumber_;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<AbsLCDView> lcd_;
    std::string lcdBackground_;
    std::shared_ptr<DialerPhonePad> pad_;
    // All four buttons start as empty pointers and stay so until they are assigned.
    std::shared_ptr<UIButton> addContactButton_, gsmCallButton_, callButton_, deleteButton_;
    // Starts at zero for every new controller.
    int deletedChar_ = 0;
    std::shared_ptr<Timer> deleteTimer_;
    // Starts as std::nullopt.
    std::optional<std::string> lastNumber_;
    std::shared_ptr<ABPeoplePickerNavigationController> peoplePickerCtrl_;
    std::shared_ptr<ABSaveQueue> numberSaves_;  // numbers added to contacts, until the book answers
    PhoneNumberFormatter phoneNumberFormatter_;
    // Copied from kForbiddenChars at construction.
    std::string forbiddenChars_ = kForbiddenChars;
    std::shared_ptr<UIActionSheet> addSheet_;
    // Three NotificationCenter tokens, all default-constructed until set.
    NotificationCenter::Token regState_, keyboardShow_, keyboardHide_;
};

}  // namespace pv
