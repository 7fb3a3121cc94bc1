// The login sheet a request shows when a server or proxy wants credentials
// that nobody else can give. One sheet at a time; other requests wait, and
// one login answers every waiting request for the same server and realm, or
// through the same proxy. The requests keep what the user gives (a proxy's
// login then serves every later request through it); the sheet keeps no
// copy. A cancel of a proxy's sheet fails its requests as cancelled and is
// the answer for what asks through that proxy before the user does anything
// more: no sheet comes back by itself.
#pragma once

#include <memory>
#include <vector>

#include "core/notification_center.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/table_view.h"
#include "ui/views/text_field.h"

namespace pv {

class PVHTTPRequest;

class PVAutorotatingViewController : public UIViewController {
public:
    std::string className() const override { return "PVAutorotatingViewController"; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
};

class PVAuthenticationDialog : public PVAutorotatingViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate {
public:
    enum Type { ServerCredentials = 0, ProxyCredentials = 1 };

    // Makes requests that want a login sheet show this one, with no earlier
    // answer remembered; the application calls it once at start-up.
    static void registerWithRequests();
    // Whether a screen exists to show the sheet on.
    static bool isAvailable();
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<PVHTTPRequest>& request);
    static void dismiss();
    // The sheet on screen, or null.
    static PVAuthenticationDialog* sharedDialog();
    static std::size_t waitingRequestCount();

    explicit PVAuthenticationDialog(std::shared_ptr<PVHTTPRequest> request);
    ~PVAuthenticationDialog() override;
    std::string className() const override { return "PVAuthenticationDialog"; }

    void show();
    void showTitle();
    void dismissDialog();
    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();
    std::vector<std::shared_ptr<PVHTTPRequest>> requestsRequiringTheseCredentials();
    UITextField* textFieldInRow(int row, int section);
    UITextField* usernameField() { return textFieldInRow(0, 0); }
    UITextField* passwordField() { return textFieldInRow(1, 0); }
    UITextField* domainField() { return textFieldInRow(0, 1); }

    const std::shared_ptr<PVHTTPRequest>& request() const { return request_; }
    Type type() const { return type_; }
    UINavigationItem& navigationItem() { return item_; }
    const std::shared_ptr<UITableView>& tableView() const { return tableView_; }

    // Table data source and delegate.
    int numberOfSectionsInTableView(UITableView&) override;
    int numberOfRowsInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& path) override;
    std::optional<std::string> titleForHeaderInSection(UITableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(UITableView&, int section) override;
    std::optional<double> heightForHeaderInSection(UITableView&, int section) override;
    std::optional<double> heightForFooterInSection(UITableView&, int section) override;

    void viewDidDisappear(bool animated) override;

private:
    void keyboardWillShow(const Notification& n);
    void orientationChanged();
    bool needsDomain() const;

    std::shared_ptr<PVHTTPRequest> request_;
    Type type_ = ServerCredentials;
    UINavigationItem item_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UITableView> tableView_;
    std::vector<UITableViewCellPtr> cells_;  // user, password, domain
    bool didEnableRotationNotifications_ = false;
    NotificationCenter::Token keyboardToken_, orientationToken_;
};

}  // namespace pv
