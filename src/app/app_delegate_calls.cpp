// Outgoing calls from every screen, and the routing of the call states to
// the in-call screen.
#include "app/call_view_controller.h"
#include "app/dial_plan.h"
#include "app/kv_parlavox_app_delegate.h"
#include "app/notice.h"
#include "app/sip_call_control.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "platform/audio/audio_session.h"
#include "platform/services/device.h"
#include "screens/call_state.h"
#include "voip/sip_bridge.h"

namespace pv {

namespace {

// The call ended with the call manager's request for the line's
// credentials: the stack answers every such request it can, so it could not
// answer this one (the call manager refused its answer, or the stack could
// not write it).
bool endedAtAChallenge(const Dictionary& report) {
    const std::int64_t status = report["LastStatus"].toInt64();
    return status == 401 || status == 407;
}

}  // namespace

std::string KVParlavoxAppDelegate::normalizePhoneNumber(const std::string& number) const {
    return pv::normalizePhoneNumber(number);
}

void KVParlavoxAppDelegate::dialup(const std::string& dialled, bool normalize,
                                   const std::optional<std::string>& accountMeta) {
    if (!AudioSession::shared().audioInputAvailable()) {
        showNotice("无麦克风", "请连接一个麦克风");
        return;
    }
    const DialPlan plan = planDial(dialled, normalize);
    const std::string& number = plan.number;
    if (callViewController_) callViewController_->setDtmfCmd(plan.postDialDigits);

    if (isConnected_ || wakeUpNetwork()) {
        log::info("dialup accountMeta: " + accountMeta.value_or("(null)"));
        // A registered line dials at once, whatever the network.
        const bool ready = isConnected_ && sipConfig().pool && sipAccId_ != -1;
        if (!ready && !sipConnect()) return;
        pjsua_call_id callId = PJSUA_INVALID_ID;
        const char* meta = accountMeta ? accountMeta->c_str() : nullptr;
        dialling_ = true;
        const pj_status_t status = number.find('@') == std::string::npos
                                       ? sip_dial(sipAccId_, number.c_str(), meta, &callId)
                                       : sip_dial_with_uri(sipAccId_, ("sip:" + number).c_str(), meta, &callId);
        dialling_ = false;
        if (status != PJ_SUCCESS) displayError(sip_call::dialRefusalText(status), "SIP 注册错误");
        return;
    }

    callFallbacks_.offerCellularDialer(number, isIpod_);
}

void KVParlavoxAppDelegate::processCallState(const Notification& n) {
    if (!n.userInfo.isDictionary()) return;
    const Dictionary& info = n.userInfo.dictionary();
    const std::int64_t lineStatus = info["MsgLineStatusCode"].toInt64();
    if (lineStatus == 189 || lineStatus == 410) {
        // The callee has no line: end the call and offer an SMS invitation.
        if (callViewController_) callViewController_->endCallUpInside(nullptr);
        const Value& contact = info["RemoteContact"];
        callFallbacks_.offerInvitation(contact.isString() ? contact.string() : std::string());
        return;
    }

    // The screen's own end of a call comes first; what the stack still says
    // of that call changes nothing.
    if (callViewController_ && callViewController_->isReportOfEndedCall(info)) return;

    const int callId = static_cast<int>(info["CallID"].toInt64());
    const CallState state = callStateOf(info);
    if (state == CallState::Disconnected && placedByThisPhone(info) && !dialling_ && callViewController_ &&
        (!callViewController_->recordForCall(callId) || endedAtAChallenge(info))) {
        // A call the stack gave up itself, which no screen would explain: one
        // it never placed (its media could not be set up; with ICE that
        // comes after the dial has returned), of which no screen heard, or
        // one whose call manager's request for credentials it could not
        // meet. Its end is told as a refused dial is. What the stack says
        // while the dial runs is the dial's answer.
        const Value& reason = info["LastStatusText"];
        displayError(reason.isString() ? reason.string() : std::string(), "SIP 注册错误");
    }
    if (state == CallState::Early && callCenter_) {
        for (const CTCall& call : callCenter_->currentCalls())
            if (call.callState != CTCallStateDisconnected) {
                log::info("通话中");
                sip_call::hangup(callId);
                break;
            }
    }

    UIApplication& app = UIApplication::sharedApplication();
    // Over whatever is shown, a screen presented by another included; what
    // was open is there again after the call. The call this report begins
    // is the one call the stack lets the phone have (it refuses others
    // before they are reported): its screen shows even when the call has
    // ended by the time the report is handled, as a call refused at once
    // has, which the stack's count of calls, read now, would leave out.
    const auto present = [&] {
        if (window_ && callViewController_ && callScreenPresenter_.screen() != callViewController_)
            callScreenPresenter_.present(*window_, callViewController_, true);
    };
    switch (state) {
        case CallState::Null:
            return;
        case CallState::Calling:
            UIDevice::currentDevice().setProximityMonitoringEnabled(true);
            app.setIdleTimerDisabled(true);
            app.setStatusBarStyle(UIStatusBarStyle::BlackTranslucent, true);
            present();
            break;
        case CallState::Incoming:
            app.setIdleTimerDisabled(true);
            app.setStatusBarStyle(UIStatusBarStyle::BlackTranslucent, true);
            present();
            break;
        case CallState::Confirmed:
            UIDevice::currentDevice().setProximityMonitoringEnabled(true);
            break;
        default:
            break;
    }
    if (callViewController_) callViewController_->processCall(info);
}

void KVParlavoxAppDelegate::callDisconnecting() {
    UIApplication::sharedApplication().setIdleTimerDisabled(false);
    UIDevice::currentDevice().setProximityMonitoringEnabled(false);
    if (sip_call::count() < 2) afterDelay(1.0, [this] { disconnected(); });
}

void KVParlavoxAppDelegate::disconnected() {
    // A call that began in the meantime keeps its screen.
    if (callViewController_ && callViewController_->isCallBusy()) return;
    UIApplication::sharedApplication().setStatusBarStyle(UIStatusBarStyle::Default, false);
    dismissCallScreen(true);
}

void KVParlavoxAppDelegate::dismissCallScreen(bool animated) { callScreenPresenter_.dismiss(animated); }

}  // namespace pv
