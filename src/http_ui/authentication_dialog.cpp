/*
 * Shows one login sheet at a time for HTTP requests that need server or proxy credentials, and
 * queues the rest in process-wide state that is used only on the main thread. A request comes in
 * through presentAuthenticationDialogForRequest. If its proxy was declined since the user's last
 * input it is refused at once; if a sheet is already up it is queued; otherwise a sheet is built
 * and shown. Login or cancel applies to the sheet's request and to every queued request with an
 * equal Place, then dismisses the sheet. viewDidDisappear then releases the sheet and posts the
 * next queued request to the main loop.
 */
#include "http_ui/authentication_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "http/http_request.h"
#include "ui/services/application.h"
#include "platform/services/device.h"
#include "ui/services/screen.h"
#include "ui/views/table_view_cell.h"
#include "ui/views/window.h"

namespace pv {

namespace {

// Where one login applies: the proxy (host, port, realm) a proxy's challenge
// came from, or the server (host, port, scheme, realm) that challenged.
struct Place {
    // Proxy for a proxy's challenge; otherwise whatever state the request reports, so server
    // places of different states never compare equal.
    AuthenticationState target = AuthenticationState::None;
    std::string host;
    std::optional<int> port;
    std::string scheme;
    std::optional<std::string> realm;
    // The defaulted comparison checks all five fields. Proxy places leave scheme empty and carry
    // the proxy's host, port and realm.
    bool operator==(const Place&) const = default;
};

// Proxy challenges are keyed by the proxy alone, whatever URL the request fetches; a request with
// no proxy host gets an empty host.
Place placeOf(PVHTTPRequest& r) {
    if (r.authenticationNeeded() == AuthenticationState::Proxy)
        return {AuthenticationState::Proxy, r.proxyHost().value_or(""), r.proxyPort(), "", r.proxyAuthenticationRealm()};
    const Url url = r.url();
    return {r.authenticationNeeded(), url.host(), url.port(), url.scheme(), r.authenticationRealm()};
}

// The shown sheet, the requests queued behind it, and one hidden controller kept alive between
// sheets to present them from.
struct DialogState {
    std::shared_ptr<PVAuthenticationDialog> sharedDialog;
    std::vector<std::shared_ptr<PVHTTPRequest>> requestsNeedingAuthentication;
    std::shared_ptr<PVAutorotatingViewController> presentingController;
    // The proxies the user cancelled a sheet for, while the user has done
    // nothing since (their input count then): what the program asks of them
    // meanwhile (a screen fetching again as the sheet uncovers it) gets the
    // same answer, not a new sheet.
    std::vector<Place> declined;
    std::uint64_t declinedAtInput = 0;
};

// Main thread only.
DialogState& state() {
    // Allocated once and never deleted, so the reference stays valid during program exit.
    static auto* s = new DialogState;
    return *s;
}

std::uint64_t userInputCount() { return UIApplication::sharedApplication().userInputCount(); }

bool isDeclined(const Place& place) {
    auto& s = state();
    // Any user input since the last decline forgets every decline. For example, a decline at input
    // count 7 no longer applies once a tap makes the count 8.
    if (s.declinedAtInput != userInputCount()) s.declined.clear();
    return std::find(s.declined.begin(), s.declined.end(), place) != s.declined.end();
}

void decline(const Place& place) {
    auto& s = state();
    if (s.declinedAtInput != userInputCount()) s.declined.clear();
    // The stamp moves to the current count, so declines made with no input between them build up
    // in one list.
    s.declinedAtInput = userInputCount();
    if (std::find(s.declined.begin(), s.declined.end(), place) == s.declined.end()) s.declined.push_back(place);
}

// The user's cancel. A request refused its proxy's credentials stops and
// fails as cancelled: its server never refused anything (a requester reads
// "authentication needed" as its server's answer).
void refuse(PVHTTPRequest& r) {
    // A server challenge only drops authentication, so the request finishes with its server's
    // refusal.
    if (r.authenticationNeeded() == AuthenticationState::Proxy) r.cancel();
    else r.cancelAuthentication();
}

}  // namespace

// Installs the availability check and the presenter as the pair that requests call when they want
// a sheet.
void PVAuthenticationDialog::registerWithRequests() {
    state().declined.clear();
    PVHTTPRequest::setAuthenticationSheet({&PVAuthenticationDialog::isAvailable,
                                           &PVAuthenticationDialog::presentAuthenticationDialogForRequest});
}

bool PVAuthenticationDialog::isAvailable() { return !UIApplication::sharedApplication().windows().empty(); }

PVAuthenticationDialog* PVAuthenticationDialog::sharedDialog() { return state().sharedDialog.get(); }

std::size_t PVAuthenticationDialog::waitingRequestCount() { return state().requestsNeedingAuthentication.size(); }

void PVAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<PVHTTPRequest>& request) {
    const Place place = placeOf(*request);
    // Checked before the queue, so a request for a proxy that was just declined never waits behind
    // another sheet.
    if (isDeclined(place)) {
        refuse(*request);
        return;
    }
    auto& s = state();
    if (s.sharedDialog) {
        s.requestsNeedingAuthentication.push_back(request);
        return;
    }
    // Made through make_shared, because show() relies on shared_from_this.
    s.sharedDialog = std::make_shared<PVAuthenticationDialog>(request);
    s.sharedDialog->show();
}

void PVAuthenticationDialog::dismiss() {
    if (auto dialog = state().sharedDialog) dialog->dismissDialog();
}

// The observers capture this; the tokens kept in the members tie their lifetime to the sheet.
PVAuthenticationDialog::PVAuthenticationDialog(std::shared_ptr<PVHTTPRequest> request) : request_(std::move(request)) {
    type_ = request_->authenticationNeeded() == AuthenticationState::Proxy ? ProxyCredentials : ServerCredentials;
    keyboardToken_ = NotificationCenter::defaultCenter().addObserver(
        UIKeyboardWillShowNotification, nullptr, [this](const Notification& n) { keyboardWillShow(n); });
    UIDevice& device = UIDevice::currentDevice();
    if (device.userInterfaceIdiom() == UIUserInterfaceIdiom::Phone) {
        // Notifications are started only when they were off and that fact is recorded, so the
        // destructor stops only what this sheet started.
        if (!device.isGeneratingDeviceOrientationNotifications()) {
            device.beginGeneratingDeviceOrientationNotifications();
            didEnableRotationNotifications_ = true;
        }
        orientationToken_ = NotificationCenter::defaultCenter().addObserver(
            UIDeviceOrientationDidChangeNotification, nullptr, [this](const Notification&) { orientationChanged(); });
    }
}

PVAuthenticationDialog::~PVAuthenticationDialog() {
    if (didEnableRotationNotifications_) UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
}

bool PVAuthenticationDialog::needsDomain() const {
    const auto scheme = type_ == ProxyCredentials ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
    return scheme == std::string(kHttpAuthenticationSchemeNTLM);
}

void PVAuthenticationDialog::show() {
    UIViewPtr v = view();
    while (!v->subviews().empty()) v->subviews().back()->removeFromSuperview();
    // 44 is only the starting height; showTitle resizes the bar to fit its prompt and moves the
    // table below it.
    bar_ = std::make_shared<UINavigationBar>(CGRect{0, 0, v->frame().size.width, 44});
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    item_.setTitle(type_ == ProxyCredentials ? request_->proxyHost().value_or("") : request_->url().host());
    item_.setLeftBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel,
                                                               [this](UIBarButtonItem&) { cancelAuthenticationFromDialog(); }));
    item_.setRightBarButtonItem(UIBarButtonItem::withTitle("Login", UIBarButtonItemStyle::Done,
                                                           [this](UIBarButtonItem&) { loginWithCredentialsFromDialog(); }));
    bar_->pushNavigationItem(&item_, false);
    v->addSubview(bar_);
    tableView_ = std::make_shared<UITableView>(CGRect{0, 44, v->frame().size.width, v->frame().size.height - 44},
                                               UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    v->addSubview(tableView_);
    showTitle();
    tableView_->reloadData();
    // usernameField builds the first cell on demand if the table has not made it yet.
    if (UITextField* first = usernameField()) first->becomeFirstResponder();
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad)
        setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    auto& s = state();
    // The presenting controller is created once and reused by later sheets. Its view has a zero
    // frame and takes no touches, so it serves only as an anchor to present from.
    if (!s.presentingController) {
        s.presentingController = std::make_shared<PVAutorotatingViewController>();
        UIViewPtr host = s.presentingController->view();
        host->setFrame(CGRect{});
        host->setUserInteractionEnabled(false);
    }
    // On the window that takes the user's input (the first one when none
    // does yet), and again when that window has gone.
    UIApplication& application = UIApplication::sharedApplication();
    UIWindow* window = application.keyWindow();
    if (!window && !application.windows().empty()) window = application.windows().front();
    // The holder view is moved only when it sits in a different window, which keeps it on the
    // window that currently takes input.
    if (UIViewPtr host = s.presentingController->view(); window && host->window() != window) {
        host->removeFromSuperview();
        window->addSubview(host);
    }
    s.presentingController->presentModalViewController(std::static_pointer_cast<UIViewController>(shared_from_this()), true);
}

void PVAuthenticationDialog::showTitle() {
    const auto o = UIDevice::currentDevice().orientation();
    // The prompt appears only in the two portrait orientations. It changes the bar's height, so
    // the bar and then the table are re-laid out to the fitted height.
    if (o == UIDeviceOrientation::Portrait || o == UIDeviceOrientation::PortraitUpsideDown) {
        item_.setPrompt(type_ == ProxyCredentials ? "Login to this secure proxy server." : "Login to this secure server.");
    } else {
        item_.setPrompt(std::nullopt);
    }
    if (bar_) {
        const CGSize fit = bar_->sizeThatFits(view()->frame().size);
        bar_->setFrame(CGRect{0, 0, view()->frame().size.width, fit.height});
        if (tableView_)
            tableView_->setFrame(CGRect{0, fit.height, view()->frame().size.width, view()->frame().size.height - fit.height});
    }
}

// The domain section exists only for NTLM, and the footer and field lookups count on this section
// count.
int PVAuthenticationDialog::numberOfSectionsInTableView(UITableView&) { return needsDomain() ? 2 : 1; }

int PVAuthenticationDialog::numberOfRowsInSection(UITableView&, int section) { return section == 0 ? 2 : 1; }

UITableViewCellPtr PVAuthenticationDialog::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    // Section 0 rows 0 and 1 map to cells 0 and 1 (user and password); any other section maps to
    // cell 2 (domain). For example, section 1, row 0 gives index 2.
    const std::size_t index = path.section() == 0 ? static_cast<std::size_t>(path.row()) : 2;
    if (cells_.size() < 3) cells_.resize(3);
    if (!cells_[index]) {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        const CGRect bounds = cell->contentView().frame();
        // The field is as wide as the content view or the table less 20, whichever is larger, then
        // inset by 10 on each side. For a table 320 wide this gives a rect of 300 by 44, and the
        // field becomes 280 by 24 at (10, 10).
        auto field = std::make_shared<UITextField>(CGRectInset(CGRect{0, 0, std::max(bounds.size.width, table.frame().size.width - 20), 44}, 10, 10));
        field->setAutocapitalizationType(UITextAutocapitalizationType::None);
        field->setAutocorrectionType(UITextAutocorrectionType::No);
        field->setPlaceholder(index == 0 ? "User" : index == 1 ? "Password" : "Domain");
        field->setSecureTextEntry(index == 1);
        cell->contentView().addSubview(field);
        cells_[index] = cell;
    }
    return cells_[index];
}

UITextField* PVAuthenticationDialog::textFieldInRow(int row, int section) {
    const std::size_t index = section == 0 ? static_cast<std::size_t>(row) : 2;
    if (index >= cells_.size() || !cells_[index]) {
        // No cell is built before the table exists, or for the domain row when the scheme has
        // none, so domainField then returns null and login reads an empty domain.
        if (!tableView_ || (section == 1 && !needsDomain())) return nullptr;
        cellForRowAtIndexPath(*tableView_, NSIndexPath::indexPathForRow(row, section));
    }
    // Returns the first text field among the content view's subviews.
    for (const auto& sub : cells_[index]->contentView().subviews())
        if (auto* field = dynamic_cast<UITextField*>(sub.get())) return field;
    return nullptr;
}

std::optional<std::string> PVAuthenticationDialog::titleForHeaderInSection(UITableView&, int section) {
    if (section != 0) return std::nullopt;
    return type_ == ProxyCredentials ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
}

std::optional<std::string> PVAuthenticationDialog::titleForFooterInSection(UITableView& table, int section) {
    // Only the last section has a footer, so the notice sits under the domain field when it exists
    // and under the password otherwise.
    if (section != numberOfSectionsInTableView(table) - 1) return std::nullopt;
    const bool proxy = type_ == ProxyCredentials;
    const bool basic = (proxy ? request_->proxyAuthenticationScheme() : request_->authenticationScheme()) ==
                       std::string(kHttpAuthenticationSchemeBasic);
    // The way to a proxy is plain whatever the URL (an https URL goes
    // through a tunnel asked for in the clear).
    if (basic && (proxy || !request_->url().isHttps())) return std::string("Password will be sent in the clear.");
    return std::string("Password will be sent securely.");
}

std::optional<double> PVAuthenticationDialog::heightForHeaderInSection(UITableView&, int section) {
    // Only the first section has a header (the realm): 54 points tall on a pad, 30 elsewhere.
    if (section != 0) return 0.0;
    return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad ? 54.0 : 30.0;
}

std::optional<double> PVAuthenticationDialog::heightForFooterInSection(UITableView& table, int section) {
    return section == numberOfSectionsInTableView(table) - 1 ? 30.0 : 0.0;
}

// Queued requests with an equal Place come first and the sheet's own request is added last. The
// sheet's request is never in the queue, because a queued request is taken out before it gets its
// own sheet.
std::vector<std::shared_ptr<PVHTTPRequest>> PVAuthenticationDialog::requestsRequiringTheseCredentials() {
    std::vector<std::shared_ptr<PVHTTPRequest>> out;
    const Place place = placeOf(*request_);
    for (const auto& r : state().requestsNeedingAuthentication)
        if (placeOf(*r) == place) out.push_back(r);
    out.push_back(request_);
    return out;
}

void PVAuthenticationDialog::loginWithCredentialsFromDialog() {
    // The fields are read once, before any request is retried.
    const std::string user = usernameField() ? usernameField()->text() : "";
    const std::string pass = passwordField() ? passwordField()->text() : "";
    const std::string dom = domainField() ? domainField()->text() : "";
    auto& waiting = state().requestsNeedingAuthentication;
    for (const auto& r : requestsRequiringTheseCredentials()) {
        if (type_ == ProxyCredentials) {
            r->setProxyUsername(user);
            r->setProxyPassword(pass);
            if (needsDomain()) r->setProxyDomain(dom);
        } else {
            r->setUsername(user);
            r->setPassword(pass);
            if (needsDomain()) r->setDomain(dom);
        }
        // Each request is retried with the credentials set on it and removed from the queue.
        // Removing the sheet's own request has no effect, because it is not queued.
        r->retryUsingSuppliedCredentials();
        std::erase(waiting, r);
    }
    dismissDialog();
}

void PVAuthenticationDialog::cancelAuthenticationFromDialog() {
    auto& waiting = state().requestsNeedingAuthentication;
    // Before the sheet goes: the screens it uncovers may ask again at once.
    if (type_ == ProxyCredentials) decline(placeOf(*request_));
    // Only a proxy sheet's cancel is remembered; a server sheet's cancel refuses just these
    // requests.
    for (const auto& r : requestsRequiringTheseCredentials()) {
        refuse(*r);
        std::erase(waiting, r);
    }
    dismissDialog();
}

void PVAuthenticationDialog::dismissDialog() {
    if (UIViewController* presenter = presentingViewController()) presenter->dismissModalViewControllerAnimated(true);
}

void PVAuthenticationDialog::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    auto& s = state();
    // Only the current shared sheet acts here, so a sheet that is already replaced or released
    // changes nothing.
    if (s.sharedDialog.get() != this) return;
    // Released once gone; the next waiting request gets its sheet on the next pass.
    auto self = s.sharedDialog;
    s.sharedDialog.reset();
    RunLoop::main().post([self] {
        auto& st = state();
        // Re-checks when the task runs, because a new sheet may have appeared or the queue may
        // have emptied since the post.
        if (st.sharedDialog || st.requestsNeedingAuthentication.empty()) return;
        auto next = st.requestsNeedingAuthentication.front();
        st.requestsNeedingAuthentication.erase(st.requestsNeedingAuthentication.begin());
        presentAuthenticationDialogForRequest(next);
    });
}

void PVAuthenticationDialog::keyboardWillShow(const Notification& n) {
    if (UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiom::Phone || !tableView_) return;
    const Value& frame = n.userInfo[UIKeyboardFrameEndUserInfoKey];
    // Phones only. The bottom inset is taken from the fourth element of a four-element frame
    // value, or 216 when the value has another shape, so the fields can scroll clear of the
    // keyboard.
    double height = 216;
    if (frame.isArray() && frame.array().size() == 4) height = frame[3].toDouble();
    UIEdgeInsets insets = tableView_->contentInset();
    insets.bottom = height;
    tableView_->setContentInset(insets);
    tableView_->setScrollIndicatorInsets(insets);
}

void PVAuthenticationDialog::orientationChanged() {
    showTitle();
    const auto o = UIApplication::sharedApplication().statusBarOrientation();
    double angle = 0;
    // Status bar values 3 and 4 give quarter turns in opposite directions, 2 gives a half turn,
    // and any other value leaves the angle at 0.
    if (o == 3) angle = M_PI / 2;
    else if (o == 4) angle = -M_PI / 2;
    else if (o == 2) angle = M_PI;
    CGRect frame = UIScreen::mainScreen().applicationFrame();
    // For quarter turns the screen frame's width and height are swapped, so the size matches the
    // view once it is rotated.
    if (o == 3 || o == 4) std::swap(frame.size.width, frame.size.height);
    UIViewPtr v = view();
    const CGAffineTransform previous = v->transform();
    // The frame is set while the transform is identity, so the new size applies to the unrotated
    // view; the rotation for the current orientation is set last.
    v->setTransform(CGAffineTransform{});
    v->setFrame(CGRect{v->frame().origin, frame.size});
    v->setTransform(previous);
    v->setTransform(CGAffineTransform::rotation(angle));
}

}  // namespace pv
