/*
 * Drives the dial-pad screen: a display with the typed number, a contact name and the registration
 * status, the keypad, and a row of call, add-contact and delete buttons. Keypad and hardware keys
 * edit the number field. Each change runs ShowSceenNameByPhoneNumber, which looks the number up
 * among the microblog buddies and then in the address book, and may set a sipNumber_ that the call
 * button prefers. The call buttons stay disabled while the number is empty; pressing call with
 * nothing typed brings back the last number. Adding to a contact goes through an action sheet,
 * then a new-person screen or a people picker whose save is queued.
 */
#include "app/phone_view_controller.h"

#include <chrono>

#include "account/account_keys.h"
#include "app/cellular_dialer.h"
#include "app/kv_parlavox_app_delegate.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/dictionary_additions.h"
#include "foundation/extensions/string_additions.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/multi_value.h"
#include "ui/addressbook/address_book_failure_alert.h"
#include "ui/addressbook/localized_label.h"
#include "core/log.h"
#include "platform/services/bundle.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/services/screen.h"
#include "ui/views/animation.h"
#include "voip/sip_notification_names.h"

namespace pv {

namespace {

// Delete repeats every 200 ms while held.
constexpr auto kDeleteRepeat = std::chrono::milliseconds(200);
// The sixth removal clears the whole number, so holding delete for about a second empties it.
constexpr int kDeleteStepsBeforeClear = 6;
// The button row's y while no keyboard is up; keyboardWillHide returns the row here.
constexpr double kButtonRowY = 348;
// The row rises by the keyboard height less this, so a 216-point keyboard puts it at 348 - 216 +
// 49 = 181.
constexpr double kTabBarHeight = 49;

// Takes components from 0 to 255.
UIColor tinted(double r, double g, double b, double alpha) { return UIColor::colorWithRed(r / 255, g / 255, b / 255, alpha); }

// The cellular and the free-call button: an image, a short title in the
// button's own colour, a pattern background.
std::shared_ptr<UIButton> callStyleButton(const CGRect& frame, const char* image, const char* title, double r,
                                          double g, double b, const char* background) {
    auto button = makeView<UIButton>(frame);
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    // A right inset of 5 separates the image from the title.
    button->setImageEdgeInsets({0, 0, 0, 5});
    button->setTitle(std::string(title), UIControlStateNormal);
    button->setTitleColor(tinted(r, g, b, 1.0), UIControlStateNormal);
    // Disabled buttons get a half-alpha title and a 0.2-alpha shadow, so they look faded.
    button->setTitleColor(tinted(r, g, b, 0.5), UIControlStateDisabled);
    button->setTitleShadowColor(tinted(r, g, b, 0.7), UIControlStateNormal);
    button->setTitleShadowColor(tinted(r, g, b, 0.2), UIControlStateDisabled);
    button->titleLabel().setShadowOffset({0, -1});
    button->titleLabel().setFont(UIFont::boldSystemFontOfSize(26));
    button->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed(background)));
    return button;
}

std::shared_ptr<UIButton> imageButton(const CGRect& frame, const char* normal, const char* pressed) {
    auto button = makeView<UIButton>(frame);
    button->setImage(UIImage::imageNamed(normal), UIControlStateNormal);
    button->setImage(UIImage::imageNamed(pressed), UIControlStateHighlighted);
    return button;
}

// Gives nullopt when the key is not set.
std::optional<std::string> setting(const char* key) { return UserDefaults::standard().stringForKey(key); }

}  // namespace

PhoneViewController::PhoneViewController() {
    setTitle("拨号盘");
    tabBarItem().image = UIImage::imageNamed("Dial.png");
    // The display and the registration observer exist before the view loads, so an early status is
    // still shown. The placeholder status stays until the first registration notification.
    lcd_ = makeView<AbsLCDView>(CGRect{0, 0, 320, 74});
    setLcdBackground("lcd_top.png");
    lcd_->rightText("服务不可用");
    regState_ = NotificationCenter::defaultCenter().addObserver(
        kSIPRegState, nullptr, [this](const Notification& n) { processRegState(n); });
    // Made once and reused by every add-to-existing-contact request.
    peoplePickerCtrl_ = std::make_shared<ABPeoplePickerNavigationController>();
    peoplePickerCtrl_->navigationBar().setBarStyle(UIBarStyle::Black);
    peoplePickerCtrl_->setPeoplePickerDelegate(this);
}

PhoneViewController::~PhoneViewController() {
    // Stops the repeating delete and detaches the delegates, so the field and pad stop calling
    // back into a destroyed controller.
    if (deleteTimer_) deleteTimer_->invalidate();
    if (phoneLabel_) phoneLabel_->setDelegate(nullptr);
    if (pad_) pad_->setDelegate(nullptr);
}

void PhoneViewController::setLcdBackground(const std::string& image) {
    // The image name is kept as well as applied.
    lcdBackground_ = image;
    lcd_->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed(image)));
}

// The null checks let this run before loadView has built the buttons.
void PhoneViewController::setCallButtonsEnabled(bool enabled) {
    if (callButton_) callButton_->setEnabled(enabled);
    if (gsmCallButton_) gsmCallButton_->setEnabled(enabled);
}

void PhoneViewController::loadView() {
    auto root = makeView<UIView>(UIScreen::mainScreen().applicationFrame());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(root);

    // The field covers the display's area above its labels, so the typed number overlays them.
    phoneLabel_ = makeView<UITextField>(CGRect{0, 0, 320, 74});
    phoneLabel_->setAutocorrectionType(UITextAutocorrectionType::No);
    phoneLabel_->setAutocapitalizationType(UITextAutocapitalizationType::None);
    phoneLabel_->setKeyboardType(UIKeyboardType::URL);
    phoneLabel_->setReturnKeyType(UIReturnKeyType::Done);
    phoneLabel_->setBorderStyle(UITextBorderStyle::None);
    phoneLabel_->setContentVerticalAlignment(UIControlContentVerticalAlignment::Center);
    phoneLabel_->setTextAlignment(UITextAlignment::Center);
    phoneLabel_->setTextColor(UIColor::lightGrayColor());
    phoneLabel_->setBackgroundColor(UIColor::clearColor());
    phoneLabel_->setFont(UIFont::fontWithName("Helvetica", 35));
    phoneLabel_->setAdjustsFontSizeToFitWidth(true);
    phoneLabel_->setMinimumFontSize(15);
    phoneLabel_->setText("");
    phoneLabel_->setAccessibilityLabel("phoneNumber");
    phoneLabel_->setDelegate(this);
    lcd_->addSubview(phoneLabel_);

    // The pad fills y 74 to 347, right under the display, and the button row starts at 347.
    pad_ = makeView<DialerPhonePad>(CGRect{0, 74, 320, 273});
    pad_->setDelegate(this);
    // The sound setting is read here and again in viewWillAppear, so a changed setting takes
    // effect when the screen returns.
    pad_->setPlaysSounds(UserDefaults::standard().boolForKey("setting_keypad_play_sound"));

    // Both left-slot buttons are created, but only one is added below.
    addContactButton_ = imageButton({0, 0, 107, 64}, "addcontact.png", "addcontact_pressed.png");
    addContactButton_->setAccessibilityLabel("addContact");
    // The buttons act on touch-down, not on release.
    addContactButton_->addTarget(UIControlEventTouchDown, [this](UIControl&, UIEvent*) { addButtonPressed(); });
    gsmCallButton_ = callStyleButton({0, 0, 107, 64}, "answer_gsm.png", "GSM", 145, 218, 250, "callblue.png");
    gsmCallButton_->addTarget(UIControlEventTouchDown, [this](UIControl&, UIEvent*) { gsmCallButtonPressed(); });
    callButton_ = callStyleButton({107, 0, 107, 64}, "answer_sip.png", "IP", 41, 230, 22, "call.png");
    callButton_->addTarget(UIControlEventTouchDown, [this](UIControl&, UIEvent*) { callButtonPressed(); });
    deleteButton_ = imageButton({212, 0, 108, 64}, "delete.png", "delete_pressed.png");
    deleteButton_->setAccessibilityLabel("delete");
    deleteButton_->addTarget(UIControlEventTouchDown, [this](UIControl&, UIEvent*) { deleteButtonPressed(); });
    // A release inside or outside the button stops the repeat.
    deleteButton_->addTarget(UIControlEventTouchUpInside | UIControlEventTouchUpOutside,
                             [this](UIControl&, UIEvent*) { deleteButtonReleased(); });

    container_ = makeView<UIView>(CGRect{0, 347, 320, 64});
    root->addSubview(pad_);
    // Added after the pad, so the display draws above it.
    root->addSubview(lcd_);
    root->addSubview(container_);
    const auto* delegate = KVParlavoxAppDelegate::shared();
    // The left slot holds add-contact when isIpod reports true or the cellularButton setting is
    // off; otherwise it holds the cellular button.
    const bool addInLeftSlot =
        (delegate && delegate->isIpod()) || !UserDefaults::standard().boolForKey("cellularButton");
    container_->addSubview(addInLeftSlot ? addContactButton_ : gsmCallButton_);
    container_->addSubview(callButton_);
    container_->addSubview(deleteButton_);
}

void PhoneViewController::viewDidLoad() {
    // Nothing is typed when the view first loads, so calling starts disabled.
    setCallButtonsEnabled(false);
    setContentSizeForViewInPopover({320, 400});
}

void PhoneViewController::viewWillAppear(bool) {
    // Forces the view to load, so pad_ exists before it is used.
    view();
    pad_->setPlaysSounds(UserDefaults::standard().boolForKey("setting_keypad_play_sound"));
    auto& center = NotificationCenter::defaultCenter();
    // Registered on each appearance and cleared in viewWillDisappear.
    keyboardShow_ = center.addObserver(UIKeyboardWillShowNotification, nullptr,
                                       [this](const Notification& n) { keyboardWillShow(n); });
    keyboardHide_ = center.addObserver(UIKeyboardWillHideNotification, nullptr,
                                       [this](const Notification& n) { keyboardWillHide(n); });
}

void PhoneViewController::viewWillDisappear(bool) {
    keyboardShow_.reset();
    keyboardHide_.reset();
    if (phoneLabel_) phoneLabel_->resignFirstResponder();
}

void PhoneViewController::phonePadAppendString(PhonePad&, const std::string& key) {
    // Any key enables calling and switches to the background used while a number is shown.
    phoneLabel_->setText(phoneLabel_->text() + key);
    setCallButtonsEnabled(true);
    setLcdBackground("lcd_top_simple.png");
    ShowSceenNameByPhoneNumber(phoneLabel_->text());
}

void PhoneViewController::phonePadReplaceLastDigitWithString(PhonePad&, const std::string& replacement) {
    std::string text = phoneLabel_->text();
    // The held key has already appended its character, so that character is dropped; on empty text
    // the replacement is simply added.
    if (!text.empty()) text.pop_back();
    phoneLabel_->setText(text + replacement);
    ShowSceenNameByPhoneNumber(phoneLabel_->text());
}

void PhoneViewController::ShowSceenNameByPhoneNumber(const std::string& number) {
    // Cleared on every change, so a buddy line found for an earlier number is never dialled for a
    // different one.
    sipNumber_.clear();
    std::string name;
    // Two characters or fewer: no lookup, and the name is blanked.
    if (number.size() <= 2) {
        lcd_->middleText("");
        return;
    }
    AppShell* shell = appShell();
    // Buddies are matched by a digest of the number. A match shows the buddy's name with "
    // Parlavox" and supplies the line number that callButtonPressed dials instead.
    const auto buddy = shell ? WeiboBuddyMgr(shell->appDb()).queryWeiboBuddy(std::string("addr"), md5HexDigestBase64(number))
                             : std::nullopt;
    if (buddy) {
        name = buddy->showName() + " Parlavox";
        sipNumber_ = buddy->linenumber.value_or("");
    } else if (shell) {
        // Otherwise the number maps to an address-book record id, or -1 when it is not listed.
        const int id = getIntValueForKey(shell->allPhoneNumberAndAbId(), number, -1);
        ABAddressBookRef book = ABAddressBookCreate(nullptr);
        if (const ABRecordRef person = book ? ABAddressBookGetPersonWithRecordID(book, id) : nullptr) {
            name = ABRecordCopyCompositeName(person);
            log::info("Contact Name " + name);
            // The typed number among the person's numbers: in its display form first, else as typed.
            const ABMultiValueRef phones = ABRecordCopyMultiValue(person, kABPersonPhoneProperty);
            // Stored numbers may be kept in display form, so the formatted version is tried first,
            // then the raw text; the first match's label is used.
            const std::string formatted = phoneNumberFormatter_.format(number, "cn");
            std::optional<std::string> label;
            for (const std::string& wanted : {formatted, number}) {
                for (long i = 0, n = phones ? ABMultiValueGetCount(phones) : 0; i < n && !label; ++i) {
                    const Value value = ABMultiValueCopyValueAtIndex(phones, i);
                    if (value.isString() && value.string() == wanted)
                        label = ABAddressBookCopyLocalizedLabel(ABMultiValueCopyLabelAtIndex(phones, i).value_or(""));
                }
                if (label) break;
            }
            // Shown as the name followed by the label, and only when both are non-empty.
            if (label && !name.empty() && !label->empty()) name += " " + *label;
        }
    }
    lcd_->middleText(name);
}

bool PhoneViewController::keyPressed(const UIKeyPress& key) {
    // Keys are ignored until the view exists; returning false leaves them to other handlers.
    if (!isViewLoaded()) return false;
    switch (key.kind) {
        case UIKeyPress::Kind::Character: {
            // Multi-character input, and characters that are not pad keys, are not consumed.
            const int padKey = key.character.size() == 1 ? PhonePad::keyForCharacter(key.character[0]) : PhonePad::kNoKey;
            if (padKey == PhonePad::kNoKey) return false;
            pad_->pressKey(padKey);
            return true;
        }
        case UIKeyPress::Kind::Backspace:
            // One press removes one character, as a short press of the button.
            deleteButtonPressed();
            deleteButtonReleased();
            return true;
        case UIKeyPress::Kind::Return:
            // As the call button, which does nothing while it is disabled.
            if (callButton_->isEnabled()) callButtonPressed();
            return true;
    }
    return false;
}

void PhoneViewController::callButtonPressed() {
    // With a typed number and a call delegate, the number is dialled, remembered for redial and
    // the display is reset. Without a delegate, the typed number falls through to the redial
    // branch and is replaced.
    const std::string typed = phoneLabel_->text();
    PhoneCallDelegate* calls = phoneCallDelegate();
    if (!typed.empty() && calls) {
        // Dials the buddy line when one matched, and passes the account setting (nullopt when
        // unset).
        calls->dialup(sipNumber_.empty() ? typed : sipNumber_, false, setting(account::kAddrAccount));
        lastNumber_ = typed;
        phoneLabel_->setText("");
        lcd_->middleText("");
        setLcdBackground("lcd_top.png");
        return;
    }
    // Redial: the last number comes back; the next press calls it.
    setLcdBackground("lcd_top_simple.png");
    // With no earlier call, the field is left empty.
    phoneLabel_->setText(lastNumber_.value_or(""));
    ShowSceenNameByPhoneNumber(phoneLabel_->text());
}

void PhoneViewController::gsmCallButtonPressed() {
    const std::string typed = phoneLabel_->text();
    // Cellular calls always use the typed text, never the buddy line.
    if (!typed.empty()) {
        openCellularDialer(typed);
        return;
    }
    // Empty field: the same recall as the call button, without changing the display background.
    phoneLabel_->setText(lastNumber_.value_or(""));
    ShowSceenNameByPhoneNumber(phoneLabel_->text());
}

void PhoneViewController::deleteButtonPressed() {
    // The counter restarts on each press, so the clear-all step counts from this press.
    deletedChar_ = 0;
    // The first removal happens at once; the timer repeats it after that.
    deleteRepeat();
    // Any earlier timer is stopped so that two never run together.
    if (deleteTimer_) deleteTimer_->invalidate();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    deleteTimer_ = Timer::scheduled(RunLoop::main(), kDeleteRepeat, true, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<PhoneViewController>(weak.lock())) self->deleteRepeat();
    });
}

void PhoneViewController::deleteRepeat() {
    std::string text = phoneLabel_->text();
    // Nothing left: the repeat stops and the empty-number state applies.
    if (text.empty()) {
        stopTimer();
        return;
    }
    // Held for one second, steps 1 to 5 each drop one character and step 6 wipes the rest.
    if (++deletedChar_ == kDeleteStepsBeforeClear)
        text.clear();
    else
        text.pop_back();
    phoneLabel_->setText(text);
    ShowSceenNameByPhoneNumber(text);
}

void PhoneViewController::deleteButtonReleased() { stopTimer(); }

void PhoneViewController::stopTimer() {
    if (deleteTimer_) {
        deleteTimer_->invalidate();
        deleteTimer_.reset();
    }
    // Releasing with text left keeps the call buttons enabled.
    if (!phoneLabel_->text().empty()) return;
    setCallButtonsEnabled(false);
    // While the field is being edited, the keyboard background stays.
    if (!phoneLabel_->isEditing()) setLcdBackground("lcd_top.png");
}

UIView* PhoneViewController::tabBarView() const {
    AppShell* shell = appShell();
    // Null when there is no shell or no tab bar controller, in which case the sheet is shown in
    // this view instead.
    return shell && shell->tabBarController() ? &shell->tabBarController()->tabBar() : nullptr;
}

void PhoneViewController::addButtonPressed() {
    // Nothing typed, so there is nothing to add.
    if (phoneLabel_->text().empty()) return;
    // An empty address book skips the choice and goes straight to a new contact.
    if (ABAddressBookGetPersonCount(ABAddressBookCreate(nullptr)) == 0) {
        addNewPerson();
        return;
    }
    const NSBundle& bundle = NSBundle::mainBundle();
    addSheet_ = std::make_shared<UIActionSheet>(
        "", this, bundle.localizedStringForKey("Cancel"), std::nullopt,
        std::vector<std::string>{bundle.localizedStringForKey("Create New Contact"),
                                 bundle.localizedStringForKey("Add to Existing Contact")});
    addSheet_->setActionSheetStyle(UIActionSheetStyle::Default);
    if (UIView* bar = tabBarView())
        addSheet_->showFromTabBar(bar);
    else
        addSheet_->showInView(view().get());
}

void PhoneViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) {
    // Answers only for the sheet this controller showed, then releases it.
    if (&sheet != addSheet_.get()) return;
    addSheet_.reset();
    // Index 0 creates a contact and index 1 adds to an existing one; any other index, such as
    // cancel, does nothing.
    if (index == 0) {
        addNewPerson();
    } else if (index == 1) {
        if (UIViewController* presenter = tabBarController() ? static_cast<UIViewController*>(tabBarController()) : this)
            presenter->presentModalViewController(peoplePickerCtrl_, true);
    }
}

void PhoneViewController::addNewPerson() {
    // A new record pre-filled with the typed number under the main label; saving it is left to the
    // new-person screen.
    const ABRecordRef person = ABPersonCreate();
    const ABMutableMultiValueRef phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    ABMultiValueAddValueAndLabel(phones, phoneLabel_->text(), kABPersonPhoneMainLabel, nullptr);
    ABRecordSetMultiValue(person, kABPersonPhoneProperty, phones, nullptr);
    auto screen = std::make_shared<ABNewPersonViewController>();
    screen->setDisplayedPerson(person);
    screen->setNewPersonViewDelegate(this);
    auto navigation = std::make_shared<UINavigationController>(screen);
    navigation->navigationBar().setBarStyle(UIBarStyle::Black);
    UIViewController* presenter = tabBarController() ? static_cast<UIViewController*>(tabBarController()) : this;
    presenter->presentModalViewController(navigation, true);
}

// Dismisses from the same presenter that addNewPerson used.
void PhoneViewController::cancelAddPerson() {
    UIViewController* presenter = tabBarController() ? static_cast<UIViewController*>(tabBarController()) : this;
    presenter->dismissModalViewControllerAnimated(true);
}

void PhoneViewController::newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&,
                                                                         const ABRecordRef&) {
    // The record is not used here; the screen is simply closed.
    cancelAddPerson();
}

// Always returns false, so the picker never goes on to the person's details; the number is added
// here instead.
bool PhoneViewController::peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
    ABPeoplePickerNavigationController& picker, const ABRecordRef& person) {
    Error whyNot;
    const ABAddressBookRef book = picker.addressBook(&whyNot);
    // Dismissed before the save, so the pad is back on screen whatever the outcome.
    picker.dismissModalViewControllerAnimated(true);
    // The typed number stays on the pad for another try when the contact
    // does not take it.
    if (!book) {
        numberNotAdded(whyNot);
        return false;
    }
    // The pad goes on while another program holds the book. Numbers added
    // meanwhile each wait their turn: one the book does not take leaves the
    // others to be saved.
    if (!numberSaves_ || numberSaves_->addressBook() != book) numberSaves_ = ABSaveQueue::create(book);
    numberSaves_->add(
        [person, number = phoneLabel_->text()](const ABAddressBookRef&, Error* error) {
            const ABMultiValueRef existing = ABRecordCopyMultiValue(person, kABPersonPhoneProperty);
            // Works on a mutable copy of the existing numbers, or on a new list when the person
            // has none, then replaces the whole property.
            const ABMutableMultiValueRef phones = existing ? ABMultiValueCreateMutableCopy(existing)
                                                           : ABMultiValueCreateMutable(kABMultiStringPropertyType);
            return ABMultiValueAddValueAndLabel(phones, number, kABPersonPhoneMainLabel, nullptr) &&
                   ABRecordSetMultiValue(person, kABPersonPhoneProperty, phones, error);
        },
        [this](bool saved, const Error& failure) {
            if (!saved) numberNotAdded(failure);
        });
    return false;
}

void PhoneViewController::numberNotAdded(const Error& failure) {
    // Logged, then reported to the user through the shared address-book alert.
    log::error("number not added to the contact: " + failure.localizedDescription());
    ABShowContactNotSaved(failure);
}

void PhoneViewController::peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController& picker) {
    picker.dismissModalViewControllerAnimated(true);
}

void PhoneViewController::processRegState(const Notification& n) {
    // Status 200 counts as registered; any other status shows its StatusText, or nothing when that
    // is missing.
    if (n.userInfo["Status"].toInt64() == 200) {
        lcd_->rightText("已连接");
    } else {
        const Value& text = n.userInfo["StatusText"];
        lcd_->rightText(text.isString() ? text.string() : std::string());
    }
}

// Any reachability change shows the unavailable text until the next registration notification.
void PhoneViewController::reachabilityChanged(const Notification&) { lcd_->rightText("服务不可用"); }

bool PhoneViewController::textFieldShouldReturn(UITextField& field) {
    // Return clears the field and disables the call button without dialling.
    field.resignFirstResponder();
    field.setText("");
    if (callButton_) callButton_->setEnabled(false);
    return true;
}

bool PhoneViewController::shouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                        const std::string& replacement) {
    // A typed character found in forbiddenChars_ is refused; deletions, which have an empty
    // replacement, always pass.
    if (!replacement.empty() && forbiddenChars_.find(replacement) != std::string::npos) return false;
    std::string text = field.text();
    // Builds the text as it will be after the edit, to decide whether calling is allowed; the
    // length is clamped to the text's end. "12345" with range {1, 2} and "9" becomes "1945".
    if (range.location <= text.size()) text.replace(range.location, std::min(range.length, text.size() - range.location), replacement);
    if (callButton_) callButton_->setEnabled(!text.empty());
    return true;
}

void PhoneViewController::keyboardWillShow(const Notification& n) {
    // While the keyboard is up, the pad and the cellular button are disabled, so only the text
    // field edits the number.
    pad_->setEnabled(false);
    gsmCallButton_->setEnabled(false);
    setLcdBackground("lcd_top_simple.png");
    double keyboardHeight = kKeyboardHeight;
    // Takes the height from the bounds array's fourth entry when there is one, otherwise
    // kKeyboardHeight.
    if (const Value& bounds = n.userInfo[UIKeyboardBoundsUserInfoKey]; bounds.isArray() && bounds.array().size() == 4)
        keyboardHeight = bounds.array()[3].toDouble();
    UIViewAnimation::beginAnimations("scroll");
    UIViewAnimation::setAnimationDuration(0.3);
    CGRect frame = container_->frame();
    // Moves the button row to sit just above the keyboard.
    frame.origin.y = kButtonRowY - keyboardHeight + kTabBarHeight;
    container_->setFrame(frame);
    UIViewAnimation::commitAnimations();
}

void PhoneViewController::keyboardWillHide(const Notification&) {
    setLcdBackground("lcd_top.png");
    UIViewAnimation::beginAnimations("scroll");
    UIViewAnimation::setAnimationDuration(0.3);
    CGRect frame = container_->frame();
    frame.origin.y = kButtonRowY;
    container_->setFrame(frame);
    UIViewAnimation::commitAnimations();
    // The pad is enabled again after the row's move back is committed.
    pad_->setEnabled(true);
}

}  // namespace pv
