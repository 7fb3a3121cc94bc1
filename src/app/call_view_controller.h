// The in-call screen: stands in front of everything while a SIP call exists.
// The application delegate forwards every call state to it; it shows the
// other party, the state and the talk clock, drives the call (answer, end,
// decline, hold, mute, speaker, DTMF), sends the post-dial digits once the
// call is confirmed and writes one call-log record per call when it ends.
// The menu's mute, speaker and hold buttons show what the call and the
// device are, not what was asked: a hold lights once the peer agreed to it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/bottom_bar.h"
#include "app/lcd_view.h"
#include "app/menu_call_view.h"
#include "app/phone_pad.h"
#include "db/call_log_mgr.h"
#include "platform/addressbook/record.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "ui/controllers/view_controller.h"

namespace pv {

// The talk clock: "mm:ss" below an hour, "h:mm:ss" from then on.
std::string talkClockText(long seconds);

class CallViewController : public UIViewController, public PhonePadDelegate, public MenuCallViewDelegate {
public:
    // Menu positions.
    static constexpr int kMenuMute = 0, kMenuKeypad = 1, kMenuSpeaker = 2, kMenuHold = 4;

    // The interface file's name is "CallViewController".
    CallViewController();
    ~CallViewController() override;
    std::string className() const override { return "CallViewController"; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }

    // One call-state report ("CallState" user info).
    void processCall(const Dictionary& callState);
    // A report of the call this screen has already ended, still on its way:
    // the stack reports on its own threads, and those reports reach the main
    // loop after the end that the user's tap made at once.
    bool isReportOfEndedCall(const Dictionary& callState) const;
    // The call's media agreed anew ("CallMediaState"): held here or not.
    void processMediaState(const Dictionary& mediaState);
    std::unique_ptr<CallLog> createCall(const Dictionary& callState);
    void endingCallWithId(long callId);

    // Button actions.
    // sender: the button, or null when the application ends the call.
    void endCallUpInside(const UIControl* sender = nullptr);
    void declineCallDown();
    void answerCallDown();
    void flipKeypad() { showKeypad(false, true); }
    void showKeypad(bool show, bool animated);
    void menuButtonClicked(int position) override;
    void phonePadKeyDown(PhonePad&, char key) override;
    // Digits, "*" and "#" typed while the keypad shows press its keys.
    bool keyPressed(const UIKeyPress& key) override;

    void setSpeakerPhoneEnabled(bool on);
    // Whether the microphone is now at that setting.
    bool setMute(bool on);
    // Asks the stack; false when it refuses. The hold button follows the
    // call's media reports, which come once the peer has answered.
    bool setHoldEnabled(bool on);
    // This phone holds the call, as the stack last reported.
    bool isHeld() const { return held_; }
    // A cellular call rings: the talking call goes on hold; its end takes
    // off the hold that it put, and only one the peer agreed to.
    void holdForCellularCall();
    void resumeAfterCellularCall();
    void composeDTMF();
    void timeout();

    // A call exists that the stack still knows.
    bool isCallBusy() const;
    // ... and the talk clock runs.
    bool isCallTalking() const;

    ABRecordRef findRecord(const std::optional<std::string>& number) const;
    UIImagePtr findImageWithRecord(const ABRecordRef& record) const;
    UIImagePtr findImageWithRecordID(int recordId) const;
    void showContactHead(const CallLog& record);

    const std::optional<std::string>& dtmfCmd() const { return dtmfCmd_; }
    void setDtmfCmd(std::optional<std::string> digits) { dtmfCmd_ = std::move(digits); }
    const std::optional<std::string>& ctCallState() const { return ctCallState_; }
    void setCtCallState(std::optional<std::string> s) { ctCallState_ = std::move(s); }

    int callId() const { return callId_; }
    unsigned whichView() const { return whichView_; }
    const CallLog* recordForCall(int callId) const;
    const std::shared_ptr<LCDView>& lcd() const { return lcd_; }
    const std::shared_ptr<BottomDualButtonBar>& defaultBottomBar() const { return defaultBottomBar_; }
    const std::shared_ptr<BottomDualButtonBar>& dualBottomBar() const { return dualBottomBar_; }
    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    const std::shared_ptr<MenuCallView>& menuView() const { return menu_; }
    const std::shared_ptr<PhonePad>& keypadView() const { return keypad_; }

private:
    static bool namesCall(long callId) { return callId >= 0; }
    // The call's record made, the display showing it and the status.
    void beginRecord(const Dictionary& callState, const std::string& status);
    void stopTalkClock();
    void showHeld(bool held);
    // The speaker button from the audio session's route, which a headset
    // plugged in also changes.
    void showSpeakerRoute();

    std::shared_ptr<LCDView> lcd_;
    std::shared_ptr<PhonePad> keypad_;    // switch view 0
    std::shared_ptr<MenuCallView> menu_;  // switch view 1
    unsigned whichView_ = 0;
    std::shared_ptr<UIView> containerView_;
    std::shared_ptr<BottomDualButtonBar> defaultBottomBar_;
    std::shared_ptr<UIButton> menuButton_;
    std::shared_ptr<BottomDualButtonBar> dualBottomBar_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<Timer> dtmfTimer_;
    std::optional<std::string> dtmfCmd_;
    int callId_ = -1;
    // The call last ended here; its reports are not taken until a call
    // begins under its id again.
    int endedCallId_ = -1;
    // By call id: the stack's table of calls is its own to size.
    std::map<long, std::unique_ptr<CallLog>> callLog_;
    CallLogMgr callLogMgr_;
    std::optional<std::string> ctCallState_;
    bool held_ = false;
    bool heldForCellularCall_ = false;
    NotificationCenter::Token mediaStateObserver_;
    int routeListener_ = 0;
};

}  // namespace pv
