// The softphone: default settings, the SIP stack started once, the line's
// account added when the network allows, the call manager's reachability,
// the registration state and the phone's own cellular calls.
#include <cstdio>

#include "account/account_keys.h"
#include "app/call_view_controller.h"
#include "app/kv_parlavox_app_delegate.h"
#include "app/notice.h"
#include "app/sip_call_control.h"
#include "chat/client/chtclt.h"
#include "foundation/extensions/date_utilities.h"
#include "foundation/extensions/notification_center_additions.h"
#include "foundation/extensions/string_additions.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "platform/services/device.h"
#include "voip/sip_bridge.h"
#include "voip/sip_notifications.h"
#include "voip/sip_settings.h"

namespace pv {

namespace {

// The product's call manager; the settings point elsewhere.
constexpr const char* kCallManagerHost = "cm.parlavox.com";
// Appended to the call manager host to form the default cmServer and stunServer settings.
constexpr int kCallManagerPort = 6000;
constexpr int kStunPort = 3478;

// Formats "host:port"; for example, port 3478 gives the host followed by ":3478".
std::string hostAndPort(const char* host, int port) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s:%d", host, port);
    return buffer;
}

// initUserDefaults registers these each time registerSoftphone runs.
Dictionary softphoneDefaults() {
    return Dictionary{
        {"regTimeout", 300},
        {"enableNat", false},
        {"enableMJ", false},
        {"enableEC", true},
        {"disableVad", true},
        {"dtmfWithInfo", false},
        {"cellularButton", true},
        {"setting_keypad_play_sound", true},
        {"logLevel", 0},
        {"codec", 0},
        {"enableSABLE", true},
        {"enableG711a", true},
        {"enableG729", true},
        {"enableGSM", true},
        {"enableG711u", true},
        {"keepAwake", false},
        {"overEDGE", false},
        {"cmServer", hostAndPort(kCallManagerHost, kCallManagerPort)},
        {"localPort", 5061},
        {"stunServer", hostAndPort(kCallManagerHost, kStunPort)},
        {"kaInterval", 15},
        {"rtpPort", 4000},
        {"enableICE", true},
    };
}

}  // namespace

void KVParlavoxAppDelegate::initUserDefaults() {
    UserDefaults& defaults = UserDefaults::standard();
    const auto resource = defaults.stringForKey("kv_xmpp_jid_resid");
    // The chat resource is made only when missing or blank: "mobile.ios.parlavox.N", with N from 9
    // to 9999. Later runs keep it, so chatAddress stays the same.
    if (!resource || isEmptyOrWhitespace(*resource)) {
        char text[64];
        std::snprintf(text, sizeof text, "mobile.ios.parlavox.%d", getRandomNumber(9, 9999));
        defaults.setObject("kv_xmpp_jid_resid", text);
    }
    defaults.registerDefaults(softphoneDefaults());
    defaults.synchronize();
}

// Any model name that starts with "iPod" sets isIpod_, which limits wakeUpNetwork to Wi-Fi and is
// passed to the cellular fallback.
void KVParlavoxAppDelegate::initModel() { isIpod_ = UIDevice::currentDevice().model().rfind("iPod", 0) == 0; }

// Uses the first proxyServer entry, or cmServer when there is no proxy, and drops everything from
// the last ':' onward; for example "h:6000" becomes "h".
std::string KVParlavoxAppDelegate::callManagerHost() {
    std::string host;
    const auto proxies = sip_settings::splitList(sip_settings::string("proxyServer"));
    host = proxies.empty() ? sip_settings::string("cmServer") : proxies.front();
    if (const auto colon = host.rfind(':'); colon != std::string::npos) host.erase(colon);
    return host;
}

void KVParlavoxAppDelegate::registerSoftphone() {
    // A call that went on in the background keeps the running stack, its
    // account, its in-call screen and its watch; the line registers again.
    const bool keepAccount = sipConfig().pool && sipAccId_ != -1;
    if (!keepAccount) sipAccId_ = -1;
    isConnected_ = false;
    initModel();
    // Defaults are registered before the username is read; with no username, launchDefault_
    // becomes false and nothing else is set up.
    initUserDefaults();
    if (sip_settings::string(account::kUsername).empty()) {
        launchDefault_ = false;
        return;
    }
    const std::string host = callManagerHost();
    // The in-call screen is created once and reused by later calls.
    if (!callViewController_) callViewController_ = std::make_shared<CallViewController>();
    // The watch is rebuilt when either it or its observer is missing; an old notifier is stopped
    // before it is replaced.
    if (!hostReach_ || !reachabilityObserver_) {
        if (hostReach_) hostReach_->stopNotifier();
        reachabilityObserver_ = NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, nullptr, [this](const Notification& n) { reachabilityChanged(n); });
        hostReach_ = Reachability::reachabilityWithHostName(host);
        if (hostReach_) hostReach_->startNotifier();
    }
    // processRegState replays a saved call only while this is false, and outOfTimeToCall sets it
    // back to true.
    launchDefault_ = true;
    if (keepAccount)
        sip_call::renewRegistration(sipAccId_);
    else
        sipConnect();
}

bool KVParlavoxAppDelegate::sipStartup() {
    // A non-null pool means the stack is already running; the call and registration observers are
    // added only on the first successful start.
    if (sipConfig().pool) return true;
    UIApplication& app = UIApplication::sharedApplication();
    app.setNetworkActivityIndicatorVisible(true);
    const pj_status_t status = sip_startup(&sipConfig());
    app.setNetworkActivityIndicatorVisible(false);
    if (status != PJ_SUCCESS) {
        // Calls cannot work until it starts: the next reachability change
        // or return to the foreground tries again.
        log::writef(log::Level::Error, "the SIP stack did not start: %s (%d)", sip_call::errorText(status, 80).c_str(),
                    status);
        return false;
    }
    auto& center = NotificationCenter::defaultCenter();
    callStateObserver_ =
        center.addObserver(kSIPCallState, nullptr, [this](const Notification& n) { processCallState(n); });
    regStateObserver_ = center.addObserver(kSIPRegState, nullptr, [this](const Notification& n) { processRegState(n); });
    return true;
}

bool KVParlavoxAppDelegate::sipConnect() {
    // The steps run in order: stack, then network, then account. An existing account id returns
    // true without adding another, and a false return with no network leaves the retry to
    // reachabilityChanged.
    if (!sipStartup()) return false;
    if (!wakeUpNetwork()) {
        log::info("no network for calls yet: the line registers once the call manager is reachable");
        return false;
    }
    if (sipAccId_ != -1) return true;
    UIApplication& app = UIApplication::sharedApplication();
    app.setNetworkActivityIndicatorVisible(true);
    pjsua_acc_id id = sipAccId_;
    const pj_status_t status = sip_connect(sipConfig().pool, &id);
    if (status == PJ_SUCCESS) {
        sipAccId_ = id;
        return true;  // the indicator stays until the registration state arrives
    }
    log::writef(log::Level::Error, "the SIP account was not added: %s (%d)", sip_call::errorText(status, 80).c_str(),
                status);
    app.setNetworkActivityIndicatorVisible(false);
    return false;
}

bool KVParlavoxAppDelegate::sipDisconnect() {
    pjsua_acc_id id = sipAccId_;
    // A failed removal returns false and leaves both the id and isConnected_ unchanged; with no
    // account, only the state is cleared.
    if (sipAccId_ != -1 && sip_disconnect(&id) != PJ_SUCCESS) return false;
    sipAccId_ = -1;
    isConnected_ = false;
    return true;
}

void KVParlavoxAppDelegate::sipCleanup() {
    // The observers go first, so no call or registration report reaches this delegate during
    // teardown.
    regStateObserver_.reset();
    callStateObserver_.reset();
    sipDisconnect();
    if (sipConfig().pool) sip_cleanup(&sipConfig());
}

bool KVParlavoxAppDelegate::wakeUpNetwork() {
    if (!hostReach_) return false;
    const bool cellularAllowed = !isIpod_ && UserDefaults::standard().boolForKey("overEDGE");
    const NetworkStatus status = hostReach_->currentReachabilityStatus();
    const bool connectionRequired = hostReach_->connectionRequired();
    // Wi-Fi always counts. Other networks count only when overEDGE is on and the device is not an
    // iPod: cellular with overEDGE off returns false.
    if (cellularAllowed ? status == NotReachable : status != ReachableViaWiFi) return false;
    if (connectionRequired) activateWWAN();
    return true;
}

void KVParlavoxAppDelegate::activateWWAN() {
    UIApplication& app = UIApplication::sharedApplication();
    app.setNetworkActivityIndicatorVisible(true);
    app.setNetworkActivityIndicatorVisible(false);
}

void KVParlavoxAppDelegate::reachabilityChanged(const Notification& n) {
    // Only the call manager's watch moves the line.
    if (!hostReach_ || n.object != hostReach_.get()) return;
    // Unreachable removes the account; any other status tries sipConnect, which checks
    // wakeUpNetwork itself.
    if (hostReach_->currentReachabilityStatus() == NotReachable)
        sipDisconnect();
    else
        sipConnect();
}

void KVParlavoxAppDelegate::processRegState(const Notification& n) {
    // Turned off on every report, because a successful sipConnect leaves the indicator on.
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    // A report about an account the line no longer uses (a deleted one) says
    // nothing about the line.
    if (n.userInfo["AccountID"].isNumber() && n.userInfo["AccountID"].toInt64() != sipAccId_) return;
    // Only status 200 marks the line registered; every report that passes the account check posts
    // the server-connect notification.
    const int status = static_cast<int>(n.userInfo["Status"].toInt64());
    if (status == 200) {
        isConnected_ = true;
        if (!launchDefault_) outOfTimeToCall();
    } else {
        isConnected_ = false;
    }
    Dictionary info;
    info.set(PN_SERVER_CONNECT_CALLMANAGER, status == 200);
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr,
                                         Value(std::move(info)));
}

void KVParlavoxAppDelegate::outOfTimeToCall() {
    UserDefaults& defaults = UserDefaults::standard();
    const Value date = defaults.objectForKey("dateOfCall");
    const auto uri = defaults.stringForKey("callURL");
    // A saved call is replayed only if dateOfCall is under 10 seconds old: saved 4 seconds ago,
    // callURL is dialled; saved 12 seconds ago, it is dropped. Both keys are then removed, so a
    // saved call is tried at most once.
    if (date.isDate() && uri && secondsAfterDate(date.date(), dateNow()) < 10) {
        pjsua_call_id callId = PJSUA_INVALID_ID;
        sip_dial_with_uri(sipAccId_, uri->c_str(), nullptr, &callId);
    }
    launchDefault_ = true;
    defaults.removeObjectForKey("dateOfCall");
    defaults.removeObjectForKey("callURL");
}

void KVParlavoxAppDelegate::installCallCenterHandler() {
    callCenter_ = std::make_unique<CTCallCenter>();
    const LifetimeGuard::Watch alive = lifeGuard_.watch();
    // Only incoming and disconnected events go on, to the main thread; the watch stops sipDealCall
    // once the delegate is gone.
    callCenter_->setCallEventHandler([this, alive](const CTCall& call) {
        log::info("CTCallCenter::" + call.callState + ".");
        if (call.callState != CTCallStateIncoming && call.callState != CTCallStateDisconnected) return;
        const std::string state = call.callState;
        performOnMainThread(
            [this, alive, state] {
                if (!alive.expired()) sipDealCall(state);
            },
            true);
    });
}

void KVParlavoxAppDelegate::sipDealCall(const std::string& callState) {
    log::info("sipDealCall ::: " + callState);
    if (!callViewController_) return;
    // During a talking call, an incoming cellular call holds it and any other event resumes it;
    // any other busy call is ended instead.
    if (callViewController_->isCallTalking()) {
        // Each event says which way to go: a hold the peer refused is no
        // hold for the cellular call's end to toggle back.
        if (callState == CTCallStateIncoming)
            callViewController_->holdForCellularCall();
        else
            callViewController_->resumeAfterCellularCall();
    } else if (callViewController_->isCallBusy())
        callViewController_->endCallUpInside(nullptr);
}

void KVParlavoxAppDelegate::displayError(const std::string& message, const std::string& title) {
    showNotice(title, message);
}

// Shows the stack's text for status under an empty title.
void KVParlavoxAppDelegate::displayStatus(int status) { displayError(sip_call::errorText(status, 80), ""); }

}  // namespace pv
