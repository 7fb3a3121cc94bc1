// The detail screen of a logged call whose peer is neither a contact nor a
// friend: the name (or the number) and the recent calls in the header, and
// three rows: call, SMS, and create a contact with the peer's number.
#pragma once

#include <string>
#include <vector>

#include "screens/detail_rows.h"
#include "screens/app_shell.h"
#include "screens/ss_person_header_view.h"
#include "ui/addressbook/new_person_view_controller.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/controllers/table_view_controller.h"

namespace pv {

class SSUnknownPersonViewController : public UITableViewController,
    public PhoneCallDelegateHolder,
                                      public ABNewPersonViewControllerDelegate,
                                      public MFMessageComposeViewControllerDelegate {
public:
    SSUnknownPersonViewController(UITableViewStyle style, const std::vector<std::string>& detailCallRecordList);
    std::string className() const override { return "SSUnknownPersonViewController"; }

    const std::string& personName() const { return personName_; }
    void setPersonName(std::string name) { personName_ = std::move(name); }
    const std::string& lineNumber() const { return lineNumber_; }
    void setLineNumber(std::string number) { lineNumber_ = std::move(number); }
    SSPersonHeaderView* headerView() const { return headerView_.get(); }

    void displayUnknownPerson();
    // The number the call row dials: the line number when the name is the
    // number, else the line number through the gateway.
    std::string numberToDial() const;
    // The number the message and the new contact take: the one the header
    // shows when it shows a number (a caller's mobile number, where the
    // line is only the service's); else the phone number behind a gateway
    // line ("1081" and the number); else the line.
    std::string peerNumber() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSectionsInTableView(UITableView&) override { return std::max(1, rows_.numberOfSections()); }
    int numberOfRowsInSection(UITableView&, int section) override { return rows_.rowsInSection(section); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController& controller,
                                                         const ABRecordRef& person) override;
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& composer,
                                                         MessageComposeResult result) override;

private:
    void sendSMS();
    void createContact();

    std::shared_ptr<SSPersonHeaderView> headerView_;
    DetailRows rows_;
    std::string personName_, lineNumber_;
};

}  // namespace pv
