// A person at the in-call screen of the application running in this
// process, by the window's touch input; and what the phone reports of its
// calls, as lines the tests of two phones compare.
#pragma once

#include <string>

#include "app/call_view_controller.h"
#include "core/value.h"

namespace pv::test {

void tapAnswer(CallViewController& screen);
// Declines while it rings, ends the call otherwise.
void tapHangUp(CallViewController& screen);
// Opens the keypad, taps the digit and closes it.
void tapKeypadDigit(CallViewController& screen, char digit);

// "call <id> <state> <status> <role> <meta>" of a "CallState" report.
std::string callStateLine(const Dictionary& callState);

// Digits the running stack receives in calls; the bridge hands none over
// without a callback of its own, set before a call's media starts.
void hearDigits();
std::string digitsHeard();

}  // namespace pv::test
