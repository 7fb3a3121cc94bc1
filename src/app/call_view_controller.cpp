/*
 * Implements the in-call screen. processCall receives each call-state dictionary, swaps the bottom
 * bars, keypad and menu, and keeps one CallLog per call id in callLog_. That record lasts from the
 * call's first report until endingCallWithId stores it through callLogMgr_ and erases it. callId_
 * names the current call and becomes -1 at every end, while endedCallId_ makes late reports of the
 * ended call drop out until a new call begins under its id. Buttons reach the stack through
 * sip_call, and the menu buttons are lit from what the stack and the audio session report back,
 * through processMediaState and the route listener.
 */
#include "app/call_view_controller.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "addressbook/ab_contact.h"
#include "screens/builtin_assistant.h"
#include "app/kv_parlavox_app_delegate.h"
#include "app/sip_call_control.h"
#include "db/gateway_number.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/dictionary_additions.h"
#include "http_ui/image_view_web_cache.h"
#include "platform/addressbook/address_book.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "platform/audio/audio_session.h"
#include "screens/call_state.h"
#include "voip/sip_notification_names.h"
#include "ui/input/input_reach.h"
#include "ui/services/screen.h"
#include "ui/views/animation.h"

namespace pv {

namespace {

constexpr const char* kDefaultAvatar = "default_avatar.png";

// Gives an empty string unless the key's value is a string, so callers never handle non-text
// fields.
std::string text(const Dictionary& d, const char* key) {
    const Value& v = d[key];
    return v.isString() ? v.string() : std::string();
}

// Converted through toInt64, then narrowed to int.
int integer(const Dictionary& d, const char* key) { return static_cast<int>(d[key].toInt64()); }

// rfind starting at position 0 can only match at the start, so this tests the prefix without
// searching the rest of the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Below an hour both fields are zero-padded, e.g. 61 gives "01:01"; from 3600 on the hours are
// unpadded, e.g. 3661 gives "1:01:01".
std::string talkClockText(long s) {
    char buffer[32];
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%02ld:%02ld", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, (s % 3600) / 60, (s % 3600) % 60);
    return buffer;
}

CallViewController::CallViewController()
    : UIViewController("CallViewController"), callLogMgr_(appShell() ? appShell()->appDb() : nullptr) {
    // Media reports are observed for the controller's whole life; user info that is not a
    // dictionary is ignored.
    mediaStateObserver_ = NotificationCenter::defaultCenter().addObserver(
        kSIPCallMediaState, nullptr, [this](const Notification& n) {
            if (n.userInfo.isDictionary()) processMediaState(n.userInfo.dictionary());
        });
}

CallViewController::~CallViewController() {
    // Removes the listener that loadView registered, then stops the talk clock and the DTMF timer
    // so neither fires after destruction.
    if (routeListener_) AudioSession::shared().removeRouteListener(routeListener_);
    stopTalkClock();
    if (dtmfTimer_) dtmfTimer_->invalidate();
}

void CallViewController::loadView() {
    auto root = makeView<UIView>(UIScreen::mainScreen().applicationFrame());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(UIColor::blackColor());
    setView(root);

    // The keypad and the menu take turns filling this 320x320 container; neither is added here,
    // and processCall's showKeypad(false, false) puts the menu in first.
    containerView_ = makeView<UIView>(CGRect{0, 70, 320, 320});
    keypad_ = makeView<PhonePad>(CGRect{0, 0, 320, 320});
    keypad_->setPlaysSounds(true);
    keypad_->setDelegate(this);
    menu_ = makeView<MenuCallView>(CGRect{18, 52, 285, 216});
    menu_->setDelegate(this);
    menu_->setTitle("静音", UIImage::imageNamed("mute.png"), kMenuMute);
    menu_->setTitle("拨号盘", UIImage::imageNamed("dialer.png"), kMenuKeypad);
    menu_->setTitle("免提", UIImage::imageNamed("speaker.png"), kMenuSpeaker);
    menu_->setTitle("保持", UIImage::imageNamed("hold.png"), kMenuHold);

    lcd_ = LCDView::initWithDefaultSize();
    lcd_->setLabel("");
    lcd_->setText("");
    root->addSubview(lcd_);

    defaultBottomBar_ = BottomDualButtonBar::initForEndCall();
    defaultBottomBar_->button()->addTarget(UIControlEventTouchUpInside,
                                           [this](UIControl& sender, UIEvent*) { endCallUpInside(&sender); });
    // This button is never placed by itself; showKeypad sets it as the end-call bar's second
    // button while the keypad shows.
    menuButton_ = BottomButtonBar::createButtonWithTitle("隐藏拨号盘", nullptr, {},
                                                         UIImage::imageNamed("bottombarblue.png"),
                                                         UIImage::imageNamed("bottombarblue_pressed.png"));
    menuButton_->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { flipKeypad(); });
    dualBottomBar_ = BottomDualButtonBar::initForIncomingCallWaiting();
    dualBottomBar_->button()->addTarget(UIControlEventTouchUpInside,
                                        [this](UIControl&, UIEvent*) { declineCallDown(); });
    dualBottomBar_->button2()->addTarget(UIControlEventTouchUpInside,
                                         [this](UIControl&, UIEvent*) { answerCallDown(); });
    whichView_ = 0;

    // The session tells of route changes on the thread that made them.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Registered once even if the view loads again; the weak pointer keeps a late route change
    // from calling into a destroyed controller, and the hop keeps the button update on the main
    // thread.
    if (!routeListener_)
        routeListener_ = AudioSession::shared().addRouteListener([weak](const std::string&) {
            performOnMainThread(
                [weak] {
                    if (auto self = std::static_pointer_cast<CallViewController>(weak.lock())) self->showSpeakerRoute();
                },
                false);
        });
}

const CallLog* CallViewController::recordForCall(int callId) const {
    // Uses find rather than operator[], so asking about an unknown id adds no empty entry to
    // callLog_.
    const auto it = callLog_.find(callId);
    return it != callLog_.end() ? it->second.get() : nullptr;
}

namespace {
// The first reports of a call: placing it, or taking it (the callee's own
// ringing answer is reported just before the incoming call).
bool beginsCall(const Dictionary& callState) {
    const CallState state = callStateOf(callState);
    return state == CallState::Calling || state == CallState::Incoming ||
           (state == CallState::Early && !placedByThisPhone(callState));
}
}  // namespace

bool CallViewController::isReportOfEndedCall(const Dictionary& callState) const {
    // With no ended call (-1) nothing is filtered; a beginning report under the same id passes, so
    // a reused id starts afresh.
    return endedCallId_ >= 0 && integer(callState, "CallID") == endedCallId_ && !beginsCall(callState);
}

void CallViewController::processCall(const Dictionary& callState) {
    if (isReportOfEndedCall(callState)) return;
    // A new call lifts the filter, so later reports under that id are handled again.
    if (beginsCall(callState)) endedCallId_ = -1;
    UIView& root = *view();
    const CallState state = callStateOf(callState);
    callId_ = integer(callState, "CallID");
    // False for negative ids; then no record is made or touched.
    const bool slot = namesCall(callId_);
    switch (state) {
        case CallState::Calling:
            defaultBottomBar_->setButton2(nullptr);
            root.addSubview(defaultBottomBar_);
            showKeypad(false, false);
            root.addSubview(containerView_);
            // operator[] adds an empty slot when absent; the record is made only once, so repeated
            // Calling reports keep the first one.
            if (slot && !callLog_[callId_]) beginRecord(callState, "呼叫中...");
            break;
        case CallState::Incoming:
            // The end-call bar is off screen now; the answer puts it back as
            // it is, so it starts this call with its single button too.
            defaultBottomBar_->setButton2(nullptr);
            root.addSubview(dualBottomBar_);
            showKeypad(false, false);
            if (slot && !callLog_[callId_]) beginRecord(callState, "振铃中...");
            break;
        case CallState::Early: {
            // A callee's early state is its own ringing answer, which can be
            // reported after the incoming call: the screen keeps "ringing".
            if (!placedByThisPhone(callState)) break;
            // 180 is the SIP Ringing status; codes other than these two leave the label as it is.
            const int code = integer(callState, "MsgLineStatusCode");
            if (code == 188)
                lcd_->setLabel("通知中...");
            else if (code == 180)
                lcd_->setLabel("呼叫中...");
            break;
        }
        case CallState::Confirmed: {
            // Once connected, a call not placed here changes from the missed type that createCall
            // gave it to incoming.
            if (slot && callLog_[callId_])
                callLog_[callId_]->type = placedByThisPhone(callState) ? CallLog::kTypeOutgoing : CallLog::kTypeIncoming;
            dualBottomBar_->removeFromSuperview();
            root.addSubview(defaultBottomBar_);
            root.addSubview(containerView_);
            lcd_->setLabel("通话中...");
            // Digits given through setDtmfCmd go out once the call is confirmed, on a zero-delay
            // one-shot timer.
            if (dtmfCmd_ && !dtmfCmd_->empty()) {
                // On the next pass of the main loop, after this report.
                std::weak_ptr<UIViewController> weak = weak_from_this();
                dtmfTimer_ = Timer::scheduled(RunLoop::main(), std::chrono::milliseconds(0), false, [weak](Timer&) {
                    if (auto self = std::static_pointer_cast<CallViewController>(weak.lock())) self->composeDTMF();
                });
            }
            // Any earlier clock is stopped first, so a repeated Confirmed report still leaves one
            // timer; the direct timeout() shows the clock without waiting a second.
            stopTalkClock();
            std::weak_ptr<UIViewController> weak = weak_from_this();
            timer_ = Timer::scheduled(RunLoop::main(), std::chrono::seconds(1), true, [weak](Timer&) {
                if (auto self = std::static_pointer_cast<CallViewController>(weak.lock())) self->timeout();
            });
            timeout();
            break;
        }
        case CallState::Disconnected:
            if (slot && callLog_[callId_]) {
                // The duration from this final report; when it is zero, endingCallWithId asks the
                // stack.
                callLog_[callId_]->duration = integer(callState, "ConnectDuration");
                endingCallWithId(callId_);
            }
            break;
        default:
            break;
    }
}

void CallViewController::processMediaState(const Dictionary& mediaState) {
    // An ended call's reports find no current call, or another one.
    if (callId_ < 0 || integer(mediaState, "CallID") != callId_) return;
    // The hold button follows this report, not the tap in menuButtonClicked.
    showHeld(heldHere(mediaState));
}

void CallViewController::showHeld(bool held) {
    held_ = held;
    // Skipped while the menu is not built.
    if (menu_) menu_->buttonAtPosition(kMenuHold)->setSelected(held);
}

void CallViewController::showSpeakerRoute() {
    // Lit exactly when the session's override route is the speaker, whatever set it.
    if (menu_)
        menu_->buttonAtPosition(kMenuSpeaker)->setSelected(AudioSession::shared().overrideRoute() ==
                                                           AudioSessionOverrideRoute::Speaker);
}

void CallViewController::beginRecord(const Dictionary& callState, const std::string& status) {
    // createCall gives null while the stack is down; the slot then stays empty and only the status
    // label changes.
    callLog_[callId_] = createCall(callState);
    if (const CallLog* record = callLog_[callId_].get()) {
        lcd_->setText(record->displayName());
        showContactHead(*record);
    }
    lcd_->setLabel(status);
}

std::unique_ptr<CallLog> CallViewController::createCall(const Dictionary& callState) {
    // beginRecord and processCall both accept the null returned here.
    if (!sip_call::stackRunning()) return nullptr;
    auto record = std::make_unique<CallLog>();
    // Calls not placed here start as missed; processCall and endingCallWithId reclassify them when
    // answered or when they rang.
    record->type = placedByThisPhone(callState) ? CallLog::kTypeOutgoing : CallLog::kTypeMissed;
    const auto address = sip_call::parseNameAddress(text(callState, "RemoteInfo"));
    // A RemoteInfo that does not parse leaves a record holding only its type.
    if (!address) return record;
    record->phoneNumber = address->user;
    if (!address->displayName.empty()) record->compositeName = address->displayName;

    const std::string meta = text(callState, "AccountMeta");
    log::writef(log::Level::Info, "createCall:::: phoneNumber = %s, AccountMeta = %s", address->user.c_str(),
                meta.c_str());
    // AccountMeta "sina:123:x" gives wType "sina" and wUid "123"; with no second colon the uid
    // runs to the end ("addr:45" gives "45"), and with no colon wType is the whole string and wUid
    // stays unset.
    if (startsWith(meta, "addr") || startsWith(meta, "sina")) {
        const auto colon = meta.find(':');
        record->wType = meta.substr(0, colon);
        if (colon != std::string::npos) record->wUid = meta.substr(colon + 1, meta.find(':', colon + 1) - colon - 1);
    }

    // Names are looked up in this order: the built-in assistant, community buddies, the address
    // book, then earlier call logs; the first match returns.
    std::optional<CommunityBuddy> buddy;
    if (record->phoneNumber == kAssistantNumber) {
        buddy = builtinAssistantBuddy();
    } else {
        WeiboBuddyMgr buddies(callLogMgr_.appDb());
        // Placed calls are matched by line number, others by the account type and uid taken from
        // AccountMeta.
        buddy = record->type == CallLog::kTypeOutgoing
                    ? buddies.queryWeiboBuddyListByLinenumber(record->phoneNumber, record->wType)
                    : buddies.queryWeiboBuddy(record->wType, record->wUid);
    }
    if (buddy) {
        record->compositeName = buddy->showName();
        record->wUid = buddy->wUid;
        record->wType = buddy->wType;
        record->profileImageUrl = buddy->profileImageUrl;
        record->abUid = buddy->abUid;
        // A buddy's record has no address-book identifier, and the buddy's line number replaces
        // the parsed one.
        record->abIdentifier = -1;
        record->phoneNumber = buddy->linenumber;
        return record;
    }
    // Reached only without a buddy; abUid then lets showContactHead load the contact's own
    // picture.
    if (const ABRecordRef person = findRecord(record->phoneNumber)) {
        const auto contact = ABContact::contactWithRecord(person);
        record->compositeName = contact->fullName();
        record->abUid = contact->recordID();
        return record;
    }
    log::info("通话记录中查找");
    // phoneNumber holds the parsed user here, because the unparsable case has already returned; a
    // number not behind a gateway keeps whatever name RemoteInfo gave.
    if (const auto behind = numberBehindGateway(*record->phoneNumber)) {
        if (auto known = callLogMgr_.queryCallLogDetailListByLineNumber(*behind))
            record->compositeName = known->compositeName;
    }
    return record;
}

ABRecordRef CallViewController::findRecord(const std::optional<std::string>& number) const {
    // Null without a number, an address book or a shell; a number missing from the shell's map is
    // looked up as id -1.
    if (!number) return nullptr;
    ABAddressBookRef book = ABAddressBookCreate(nullptr);
    AppShell* shell = appShell();
    if (!book || !shell) return nullptr;
    const int id = getIntValueForKey(shell->allPhoneNumberAndAbId(), *number, -1);
    return ABAddressBookGetPersonWithRecordID(book, id);
}

UIImagePtr CallViewController::findImageWithRecord(const ABRecordRef& record) const {
    // Null unless the person exists, has image data and that data decodes.
    if (!record || !ABPersonHasImageData(record)) return nullptr;
    const auto data = ABPersonCopyImageData(record);
    return data ? UIImage::imageWithData(*data) : nullptr;
}

UIImagePtr CallViewController::findImageWithRecordID(int recordId) const {
    // -1 marks a record with no address-book person.
    if (recordId == -1) return nullptr;
    ABAddressBookRef book = ABAddressBookCreate(nullptr);
    if (!book) return nullptr;
    return findImageWithRecord(ABAddressBookGetPersonWithRecordID(book, recordId));
}

void CallViewController::showContactHead(const CallLog& record) {
    UIImageView& head = *lcd_->headPicView();
    // The placeholder goes in first, so a previous call's picture never stays while the new one
    // loads or when none is found.
    const UIImagePtr placeholder = UIImage::imageNamed(kDefaultAvatar);
    head.setImage(placeholder);
    // With no address-book person, the profile URL is loaded over the placeholder if it parses.
    if (record.abUid == -1) {
        if (record.profileImageUrl && !record.profileImageUrl->empty())
            if (auto url = Url::parse(*record.profileImageUrl)) setImageWithURL(head, *url, placeholder);
    } else if (UIImagePtr image = findImageWithRecordID(record.abUid)) {
        head.setImage(image);
    }
}

void CallViewController::endingCallWithId(long callId) {
    // The app delegate hears of the end before anything is reset.
    if (auto* delegate = KVParlavoxAppDelegate::shared()) delegate->callDisconnecting();
    // Dropping dtmfCmd_ keeps this call's digits from being sent into the next call.
    dtmfCmd_.reset();
    setSpeakerPhoneEnabled(false);
    setMute(false);
    stopTalkClock();
    lcd_->setLabel("结束通话");
    if (namesCall(callId)) {
        if (CallLog* record = callLog_[callId].get()) {
            // The Disconnected report's duration is used when nonzero; otherwise the stack's call
            // info is asked, if the stack still knows the call.
            if (record->duration != 0) {
                log::writef(log::Level::Info, "结束通话 通话时长= %ld", record->duration);
            } else if (const auto ci = sip_call::info(static_cast<int>(callId))) {
                log::writef(log::Level::Info, "结束通话 通话时长= %ld", ci->connectDuration);
                record->duration = ci->connectDuration;
                if (!ci->lastStatusText.empty())
                    log::writef(log::Level::Info, "last_status_text ======= %s", ci->lastStatusText.c_str());
                // A call whose last status was 180 is classed by its direction, so an incoming
                // call that only rang is stored as incoming, not missed.
                if (ci->lastStatus == 180)
                    record->type = ci->outgoing ? CallLog::kTypeOutgoing : CallLog::kTypeIncoming;
            }
            // A failed store is only logged; the erase below drops the record either way.
            if (!callLogMgr_.createCallLog(*record))
                log::writef(log::Level::Error, "endingCallWithId: the record of call %ld could not be stored", callId);
        }
        // callLog_ keeps only live calls; endedCallId_ then filters this call's late reports.
        callLog_.erase(callId);
        endedCallId_ = static_cast<int>(callId);
    }
    // The screen is reset even when callId names no call.
    callId_ = -1;
    heldForCellularCall_ = false;
    dualBottomBar_->removeFromSuperview();
    defaultBottomBar_->removeFromSuperview();
    containerView_->removeFromSuperview();
    // Mute and hold end with the call (a stack that could not take the
    // microphone back is down, and starts again unmuted).
    menu_->buttonAtPosition(kMenuMute)->setSelected(false);
    showHeld(false);
}

void CallViewController::endCallUpInside(const UIControl* sender) {
    log::writef(log::Level::Info, "endCallUpInside %s ", sender ? sender->className().c_str() : "(null)");
    // The id is copied first because endingCallWithId sets callId_ to -1; the screen ends at once,
    // before the stack reports the end.
    const int id = callId_;
    endingCallWithId(id);
    sip_call::hangup(id);
}

void CallViewController::declineCallDown() {
    const int id = callId_;
    endingCallWithId(id);
    sip_call::hangup(id);
}

// The id returned by the answer replaces callId_.
void CallViewController::answerCallDown() { callId_ = sip_call::answer(callId_); }

void CallViewController::showKeypad(bool show, bool animated) {
    // The hide-keypad button sits beside end-call only while the keypad shows and that bar is on
    // screen.
    if (defaultBottomBar_->superview()) defaultBottomBar_->setButton2(show ? menuButton_ : nullptr);
    // Flips left to show the keypad and right to show the menu; the swap between begin and commit
    // is what gets animated.
    if (animated) {
        UIViewAnimation::beginAnimations();
        UIViewAnimation::setAnimationDuration(0.5);
        UIViewAnimation::setAnimationTransition(
            show ? UIViewAnimationTransition::FlipFromLeft : UIViewAnimationTransition::FlipFromRight,
            containerView_.get(), true);
    }
    if (show) {
        menu_->removeFromSuperview();
        containerView_->addSubview(keypad_);
        whichView_ = 0;
    } else {
        keypad_->removeFromSuperview();
        containerView_->addSubview(menu_);
        whichView_ = 1;
    }
    if (animated) UIViewAnimation::commitAnimations();
}

void CallViewController::menuButtonClicked(int position) {
    const auto button = menu_->buttonAtPosition(position);
    switch (position) {
        case kMenuMute:
            // The button toggles only when the stack accepts the new microphone level, so a
            // refusal leaves it unchanged.
            if (setMute(!button->isSelected())) button->setSelected(!button->isSelected());
            break;
        case kMenuKeypad:
            showKeypad(true, true);
            break;
        case kMenuSpeaker:
            // Not toggled here, because setSpeakerPhoneEnabled relights it from the resulting
            // route.
            setSpeakerPhoneEnabled(!button->isSelected());
            break;
        case kMenuHold:
            // Based on held_, the last reported state; the button changes when the media report
            // arrives.
            setHoldEnabled(!held_);
            break;
        default:
            break;
    }
}

void CallViewController::setSpeakerPhoneEnabled(bool on) {
    AudioSession::shared().setOverrideRoute(on ? AudioSessionOverrideRoute::Speaker : AudioSessionOverrideRoute::None);
    showSpeakerRoute();
}

// Level 0 silences the microphone and 1 restores it; the stack's result is returned.
bool CallViewController::setMute(bool on) { return sip_call::setMicrophoneLevel(on ? 0.0f : 1.0f); }

bool CallViewController::setHoldEnabled(bool on) {
    // Without a current call there is nothing to hold.
    if (callId_ == -1) return false;
    return sip_call::setHold(callId_, on);
}

void CallViewController::holdForCellularCall() {
    if (held_) return;  // the user's own hold stays theirs to take off
    // Records whether this hold succeeded, so resumeAfterCellularCall lifts only a hold that was
    // put here.
    heldForCellularCall_ = setHoldEnabled(true);
}

void CallViewController::resumeAfterCellularCall() {
    // The flag is cleared in every case; the hold is lifted only if it was put here and the call
    // is still reported held.
    if (!std::exchange(heldForCellularCall_, false) || !held_) return;
    setHoldEnabled(false);
}

void CallViewController::composeDTMF() {
    // The one-shot timer has fired and is released.
    dtmfTimer_.reset();
    if (!dtmfCmd_ || dtmfCmd_->empty()) return;
    // All queued digits go in one call; the dtmfWithInfo user default picks the sending mode.
    sip_call::playDigits(callId_, *dtmfCmd_, UserDefaults::standard().boolForKey("dtmfWithInfo"));
}

void CallViewController::phonePadKeyDown(PhonePad&, char key) {
    // Each key pressed on the pad is sent at once, with the same setting.
    sip_call::playDigit(callId_, key, UserDefaults::standard().boolForKey("dtmfWithInfo"));
}

bool CallViewController::keyPressed(const UIKeyPress& key) {
    // Only single characters are taken; false leaves the key to other handlers.
    if (key.kind != UIKeyPress::Kind::Character || key.character.size() != 1) return false;
    // Only while the keypad shows, and a tap could press its keys.
    if (!keypad_ || whichView_ != 0 || !reachableByInput(*keypad_)) return false;
    // Characters that have no pad key are refused.
    const int padKey = PhonePad::keyForCharacter(key.character[0]);
    if (padKey == PhonePad::kNoKey) return false;
    keypad_->pressKey(padKey);
    return true;
}

void CallViewController::timeout() {
    if (callId_ < 0) return;
    // Read from the stack each second rather than counted here, so the clock follows the call's
    // own duration.
    lcd_->setLabel(talkClockText(sip_call::connectDuration(callId_)));
}

void CallViewController::stopTalkClock() {
    // Does nothing when no clock is running, so every end path may call it.
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

// True only while callId_ is set and the stack still has info for that call.
bool CallViewController::isCallBusy() const { return callId_ >= 0 && sip_call::info(callId_).has_value(); }

// The clock runs from Confirmed until the call ends, so this separates a talking call from a
// ringing one.
bool CallViewController::isCallTalking() const { return isCallBusy() && timer_ && timer_->isValid(); }

}  // namespace pv
