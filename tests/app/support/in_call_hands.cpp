/*
 * Drives the in-call screen with simulated taps on its buttons and keypad, formats "CallState"
 * reports as comparable text lines, and collects the DTMF digits the running SIP stack receives.
 * Digits arrive through a callback written straight into pjsua's global configuration and pile up
 * in a mutex-guarded string that readers copy out whole.
 */
#include "app/support/in_call_hands.h"

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <mutex>

#include "app/bottom_bar.h"
#include "app/menu_call_view.h"
#include "support/ui/ui_driver.h"

namespace pv::test {

namespace {

// Guards the digit string, which the stack's callback appends to and digitsHeard reads.
std::mutex gDigitsMutex;
std::string gDigits;

void onDigit(pjsua_call_id, const pjsua_dtmf_info* info) {
    std::lock_guard lock(gDigitsMutex);
    gDigits += static_cast<char>(info->digit);
}

// The in-call keypad's keys, in its own points.
CGPoint keypadPoint(char key) {
    // Keys run row by row, so key index i sits in column i % 3 and row i / 3; '0' is index 10,
    // giving column 1 and row 3.
    static const std::string keys = "123456789*0#";
    const auto i = static_cast<int>(keys.find(key));
    static const double columns[] = {20 + 47, 20 + 95 + 46, 20 + 95 + 92 + 46};
    static const double rows[] = {45.5 + 29, 45.5 + 29 + 58, 45.5 + 29 + 58 + 56, 45.5 + 29 + 58 + 56 + 56};
    return {columns[i % 3], rows[i / 3]};
}

}  // namespace

void tapAnswer(CallViewController& screen) { tap(*screen.dualBottomBar()->button2()); }

// The two-button bar is in the view hierarchy only while the call rings, so its first button
// declines; otherwise the single bar's button ends the call.
void tapHangUp(CallViewController& screen) {
    if (screen.dualBottomBar()->superview())
        tap(*screen.dualBottomBar()->button());  // decline
    else
        tap(*screen.defaultBottomBar()->button());
}

// The keypad is opened from the menu, tapped at the key's point in the keypad view's own
// coordinates, then hidden again, so every digit costs three taps.
void tapKeypadDigit(CallViewController& screen, char digit) {
    tap(*screen.menuView()->buttonAtPosition(CallViewController::kMenuKeypad));
    tapAt(*screen.keypadView(), keypadPoint(digit));
    tap(*screen.defaultBottomBar()->button2());  // "隐藏拨号盘"
}

std::string callStateLine(const Dictionary& d) {
    const Value& meta = d["AccountMeta"];
    // An AccountMeta that is not a string ends the line with an empty field.
    return "call " + std::to_string(d["CallID"].toInt64()) + " " + std::to_string(d["State"].toInt64()) + " " +
           std::to_string(d["MsgLineStatusCode"].toInt64()) + " " + std::to_string(d["Role"].toInt64()) + " " +
           (meta.isString() ? meta.string() : std::string());
}

// Has effect only for calls whose media starts after it is set.
void hearDigits() { pjsua_var.ua_cfg.cb.on_dtmf_digit2 = &onDigit; }

std::string digitsHeard() {
    std::lock_guard lock(gDigitsMutex);
    return gDigits;
}

}  // namespace pv::test
