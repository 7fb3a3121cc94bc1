/*
 * The detail screen for a caller who is not in the address book: a header with the name and call
 * lines, and two sections of fixed rows, with call and SMS in the first and a new-contact row in
 * the second. personName_ and lineNumber_ drive every action. Dialling uses callBackNumber, while
 * the SMS and the new contact use peerNumber. Rows are built on the first appearance, and
 * selection is decided by a row's position, not by its data.
 */
#include "screens/ss_unknown_person_view_controller.h"

#include "account/account_keys.h"
#include "addressbook/ab_contact.h"
#include "core/log.h"
#include "db/gateway_number.h"
#include "screens/app_shell.h"
#include "screens/shell_services.h"
#include "ui/controllers/navigation_controller.h"

namespace pv {

SSUnknownPersonViewController::SSUnknownPersonViewController(UITableViewStyle style,
                                                             const std::vector<std::string>& detailCallRecordList)
    : UITableViewController(style) {
    // This is the same header as the person screen's, sized for the call lines given.
    headerView_ = makeView<SSPersonHeaderView>(
        CGRect{0, 0, 320, SSPersonHeaderView::heightForCallRecordList(detailCallRecordList)});
    headerView_->setCallRecordList(detailCallRecordList);
}

namespace {

// A phone number as people write one: digits, perhaps after a "+", perhaps
// grouped by blanks, hyphens or brackets; a name is anything else.
bool isWrittenNumber(const std::string& text) {
    bool digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '+' && i == 0) && c != ' ' && c != '-' && c != '(' && c != ')')
            return false;
    }
    return digit;
}

}  // namespace

std::string SSUnknownPersonViewController::numberToDial() const {
    return callBackNumber(lineNumber_, personName_);
}

std::string SSUnknownPersonViewController::peerNumber() const {
    // The name is preferred when it is written as a number. Otherwise the line number is used,
    // replaced by the number behind a gateway when numberBehindGateway finds one.
    if (isWrittenNumber(personName_)) return personName_;
    return numberBehindGateway(lineNumber_).value_or(lineNumber_);
}

void SSUnknownPersonViewController::viewDidLoad() {
    setTitle("简介");
    tableView()->setTableHeaderView(headerView_);
}

void SSUnknownPersonViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // Rows are built only on the first appearance; later appearances reuse them.
    if (rows_.empty()) displayUnknownPerson();
    tableView()->reloadData();
}

void SSUnknownPersonViewController::displayUnknownPerson() {
    headerView_->setPersonName(personName_);
    rows_.clear();
    // The order here must match the section and row positions tested in didSelectRowAtIndexPath.
    for (const std::vector<std::string>& section : {std::vector<std::string>{"呼叫", "短信"}, {"创建新联系人"}}) {
        rows_.beginSection();
        for (const std::string& text : section) rows_.addRow(Dictionary{{"label", text}, {"value", text}, {"property", ""}});
        rows_.endSection();
    }
}

UITableViewCellPtr SSUnknownPersonViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    UITableViewCellPtr cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    const Dictionary* entry = rows_.entry(path);
    cell->textLabel()->setText(entry ? entryText(*entry, "label") : std::string());
    cell->textLabel()->setTextAlignment(UITextAlignment::Center);
    return cell;
}

void SSUnknownPersonViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& path) {
    if (path.section() == 0 && path.row() == 0) {
        if (PhoneCallDelegate* delegate = phoneCallDelegate())
            delegate->dialup(numberToDial(), true, ownAccountMeta(account::kAddrAccount));
    } else if (path.section() == 0 && path.row() == 1) {
        sendSMS();
    } else if (path.section() == 1 && path.row() == 0) {
        createContact();
    }
}

void SSUnknownPersonViewController::sendSMS() {
    if (!MFMessageComposeViewController::canSendText()) return;
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setRecipients({peerNumber()});
    composer->setMessageComposeDelegate(this);
    presentModalViewController(composer, true);
}

void SSUnknownPersonViewController::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&,
                                                                                    MessageComposeResult result) {
    if (result == MessageComposeResultCancelled) log::info("Cancelled");
    dismissModalViewControllerAnimated(true);
}

void SSUnknownPersonViewController::createContact() {
    auto contact = ABContact::contact();
    // The new contact starts with the peer number as its only phone, under the mobile label.
    contact->setPhoneDictionaries(
        Array{Value(Dictionary{{"value", peerNumber()}, {"label", kABPersonPhoneMobileLabel}})});
    auto editor = std::make_shared<ABNewPersonViewController>();
    editor->setDisplayedPerson(contact->record());
    editor->setNewPersonViewDelegate(this);
    if (UINavigationController* navigation = navigationController()) navigation->pushViewController(editor, true);
}

void SSUnknownPersonViewController::newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&,
                                                                                    const ABRecordRef&) {
    // Held: popping to the root lets the navigation stack drop this screen.
    auto self = shared_from_this();
    // Afterwards the tab bar switches to index 2.
    if (UINavigationController* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
    if (AppShell* shell = appShell())
        if (const auto& tabs = shell->tabBarController()) tabs->setSelectedIndex(2);
}

}  // namespace pv
